#pragma once
// The full-screen movie player screen: a black screen with the clip fitted
// in it, a "完成" button that closes it, a play and pause button and the
// time played. Presented modally; it closes itself when the clip has played
// to its end. Main thread only.
#include <memory>
#include <string>

#include "platform/base/ObserverToken.h"
#include "platform/ui/ViewController.h"

namespace qv {

class Button;
class Label;
class Player;
class PlayerLayer;
class Timer;

enum class MovieControlStyle { None, Embedded, Fullscreen, Default = Embedded };

// The player of the screen.
class MoviePlayerController {
public:
    explicit MoviePlayerController(const std::string& url);
    ~MoviePlayerController();

    const std::string& contentURL() const { return url_; }
    MovieControlStyle controlStyle() const { return style_; }
    void setControlStyle(MovieControlStyle style) { style_ = style; }
    void play();
    void pause();
    bool isPlaying() const;
    double currentPlaybackTime() const;
    double duration() const;
    const std::shared_ptr<Player>& player() const { return player_; }

private:
    std::string url_;
    MovieControlStyle style_ = MovieControlStyle::Default;
    std::shared_ptr<Player> player_;
};

class MoviePlayerViewController : public ViewController {
public:
    static constexpr const char* kDoneTitle = "完成";

    // A screen playing the clip at a path or "file://" address.
    explicit MoviePlayerViewController(const std::string& url);
    ~MoviePlayerViewController() override;
    std::string className() const override { return "MoviePlayerViewController"; }

    const std::shared_ptr<MoviePlayerController>& moviePlayer() const { return moviePlayer_; }
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    void done();
    void togglePlay();
    const std::shared_ptr<Button>& doneButton() const { return doneButton_; }
    const std::shared_ptr<Button>& playButton() const { return playButton_; }
    const std::shared_ptr<Label>& timeLabel() const { return timeLabel_; }

private:
    void refresh();
    std::shared_ptr<MoviePlayerController> moviePlayer_;
    std::shared_ptr<PlayerLayer> layer_;
    std::shared_ptr<Button> doneButton_, playButton_;
    std::shared_ptr<Label> timeLabel_;
    std::shared_ptr<Timer> ticker_;
    ObserverToken endObserver_;
    bool closing_ = false;
};

}  // namespace qv
