#pragma once
// The picture of a player as a layer: while bound to a player whose item is
// ready it draws the item's picture at the player's current time, fitted by
// its video gravity; unbound it draws nothing (no stale frame). The layer
// does not keep its player alive.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/media/PreviewLayer.h"
#include "platform/ui/Layer.h"

namespace qv {

class Image;
class Player;
class WindowPicture;

class PlayerLayer : public Layer {
public:
    // A layer bound to the player (nullptr: unbound).
    static std::shared_ptr<PlayerLayer> playerLayerWithPlayer(const std::shared_ptr<Player>& player);

    std::shared_ptr<Player> player() const { return player_.lock(); }
    void setPlayer(const std::shared_ptr<Player>& player);
    // Bound to a live player whose current item is ready.
    bool isReadyForDisplay() const;

    // One of the three gravities of PreviewLayer.h; another text is ignored.
    const std::string& videoGravity() const { return gravity_; }
    void setVideoGravity(const std::string& gravity);

    void drawInContext(GraphicsContext& context) override;
    // The picture's rectangle, within the bounds (a picture is opaque).
    Rect opaqueExtent() override;
    // Whether the player's picture moved on since it was drawn; never waits
    // for a decode. In a window's frame, a picture not decoded yet leaves
    // the one on screen for that frame (its whole drawing shows it); outside
    // one, the layer always draws the exact picture of the time.
    bool hasNewContent() override;
    // While its player plays, or until the picture of the player's time
    // (just loaded, sought while paused) was drawn: a paused clip whose
    // picture shows lets a window rest.
    bool changesByItself() override;
    // The player's next picture, once the one of `now` is drawn.
    double nextChangeByItself(double now) override;

private:
    PlayerLayer() { setLive(true); }
    std::shared_ptr<Layer> clone() const override;
    // The picture a drawing now shows: in a window's frame its rows where
    // the item has them, its image otherwise.
    struct Shown {
        std::shared_ptr<const WindowPicture> rows;
        std::shared_ptr<const Image> image;
        explicit operator bool() const { return rows || image; }
        Size size() const;
    };
    Shown picture();
    // Where a picture of the size goes.
    Rect pictureRect(Size size) const;
    // The rows of a picture drawn at `shown` (this layer's coordinates),
    // `pixelHeight` rows high, that the layers holding this one let show
    // (all of them where a turn makes that unclear), with a few more on
    // each side for a picture scrolling into view.
    std::pair<int, int> rowsLetShow(const Rect& shown, int pixelHeight) const;

    std::weak_ptr<Player> player_;
    std::string gravity_ = AVLayerVideoGravityResizeAspect;
    uint64_t drawn_ = 0;      // the number of the player's picture drawn last
    uint64_t announced_ = 0;  // the one a window's frame was told of last
    Shown drawnPicture_;
    std::optional<double> heldAt_;  // the frame time that keeps drawnImage_
    // The window frame (Layer::presentationFrame) drawnPicture_ was found
    // for: every walk of the frame shows it (see picture()); 0: none.
    uint64_t foundIn_ = 0;
};

}  // namespace qv
