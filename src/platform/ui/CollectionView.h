#pragma once
// A collection view: items in sections laid out in a grid by a flow layout,
// with a footer view under each section. Cells and footers are made through
// classes registered under reuse identifiers; only the items on screen have
// cells, and a cell that leaves the screen waits in the reuse pool of its
// identifier (kept alive there) until dequeued again.
//
// Data source and delegate are held weakly. The view loads its data on its
// first layout or on reloadData.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/CellPress.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/VisibleCells.h"

namespace qv {

class CollectionView;

// The kind of supplementary view a flow layout puts under each section.
inline constexpr const char* CollectionElementKindSectionFooter = "UICollectionElementKindSectionFooter";

// A view a collection view reuses: a footer, or the base of a cell.
class CollectionReusableView : public View {
public:
    explicit CollectionReusableView(const Rect& frame = {});
    std::string className() const override { return "CollectionReusableView"; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // Called by the collection view before it hands out the view again.
    virtual void prepareForReuse() {}

private:
    friend class CollectionView;
    std::string reuseIdentifier_;
};

// One item. Its content goes into contentView; the selected background
// shows over the background while the cell is selected or highlighted.
class CollectionViewCell : public CollectionReusableView {
public:
    explicit CollectionViewCell(const Rect& frame = {});
    std::string className() const override { return "CollectionViewCell"; }

    const std::shared_ptr<View>& contentView() const { return contentView_; }
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<View> view);

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);

    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

private:
    CollectionView* collection() const;
    void refreshSelectionLook();

    std::shared_ptr<View> contentView_, backgroundView_, selectedBackgroundView_;
    bool selected_ = false;
    bool highlighted_ = false;
    CellPress press_;
};

// Lays items out line by line, left to right and top to bottom. In each
// section: the top inset, then lines of items of itemSize; as many items as
// fit between the left and right insets with at least
// minimumInteritemSpacing between them go on a line, and the space left on a
// full line is shared out evenly between its items (a shorter last line
// keeps that spacing, from the left). Lines are minimumLineSpacing apart;
// then the bottom inset and the footer, as wide as the view and
// footerReferenceSize high.
class CollectionViewFlowLayout {
public:
    Size itemSize{50, 50};
    double minimumLineSpacing = 10;
    double minimumInteritemSpacing = 10;
    EdgeInsets sectionInset;
    Size footerReferenceSize;

    struct Result {
        std::vector<std::vector<Rect>> items;  // by section, then item
        std::vector<Rect> footers;             // by section (empty rect: none)
        Size contentSize;
    };
    // The layout of sections with the given item counts in a view this wide.
    Result layout(double width, const std::vector<int>& itemCounts) const;
};

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSectionsInCollectionView(CollectionView&) { return 1; }
    virtual int numberOfItemsInSection(CollectionView&, int section) = 0;
    // Usually dequeueReusableCellWithReuseIdentifier; a null cell is replaced
    // by an empty one (and logged).
    virtual std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView&, const IndexPath&) = 0;
    // The footer of a section (kind CollectionElementKindSectionFooter).
    virtual std::shared_ptr<CollectionReusableView> viewForSupplementaryElementOfKind(CollectionView&,
                                                                                      const std::string& /*kind*/,
                                                                                      const IndexPath&) {
        return nullptr;
    }
};

class CollectionViewDelegate : public ScrollViewDelegate {
public:
    virtual bool shouldHighlightItemAtIndexPath(CollectionView&, const IndexPath&) { return true; }
    virtual bool shouldSelectItemAtIndexPath(CollectionView&, const IndexPath&) { return true; }
    virtual bool shouldDeselectItemAtIndexPath(CollectionView&, const IndexPath&) { return true; }
    virtual void didSelectItemAtIndexPath(CollectionView&, const IndexPath&) {}
    virtual void didDeselectItemAtIndexPath(CollectionView&, const IndexPath&) {}
    virtual void willDisplayCell(CollectionView&, CollectionViewCell&, const IndexPath&) {}
    virtual void didEndDisplayingCell(CollectionView&, CollectionViewCell&, const IndexPath&) {}
};

enum class CollectionViewScrollPosition { None, Top, CenteredVertically, Bottom };

class CollectionView : public ScrollView {
public:
    CollectionView(const Rect& frame, CollectionViewFlowLayout layout);
    ~CollectionView() override;
    std::string className() const override { return "CollectionView"; }

    const CollectionViewFlowLayout& collectionViewLayout() const { return layout_; }
    // Lays the items out again with the new layout.
    void setCollectionViewLayout(CollectionViewFlowLayout layout);

    void setDataSource(std::weak_ptr<CollectionViewDataSource> dataSource) { dataSource_ = std::move(dataSource); }
    std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    // Also the scroll view's delegate.
    void setDelegate(std::weak_ptr<CollectionViewDelegate> delegate);
    std::shared_ptr<CollectionViewDelegate> delegate() const { return delegate_.lock(); }

    // Registration: the class a reuse identifier makes when its pool is empty.
    using CellFactory = std::function<std::shared_ptr<CollectionViewCell>()>;
    using SupplementaryFactory = std::function<std::shared_ptr<CollectionReusableView>()>;
    void registerCell(const std::string& identifier, CellFactory factory);
    void registerSupplementaryView(const std::string& kind, const std::string& identifier,
                                   SupplementaryFactory factory);
    template <class T>
    void registerClassForCell(const std::string& identifier) {
        registerCell(identifier, [] { return std::make_shared<T>(); });
    }
    template <class T>
    void registerClassForSupplementaryView(const std::string& kind, const std::string& identifier) {
        registerSupplementaryView(kind, identifier, [] { return std::make_shared<T>(); });
    }
    // A pooled cell (prepared for reuse) or a new one of the registered
    // class; null (and logged) when nothing is registered under the name.
    std::shared_ptr<CollectionViewCell> dequeueReusableCellWithReuseIdentifier(const std::string& identifier,
                                                                               const IndexPath& indexPath);
    std::shared_ptr<CollectionReusableView> dequeueReusableSupplementaryViewOfKind(const std::string& kind,
                                                                                   const std::string& identifier,
                                                                                   const IndexPath& indexPath);
    // Cells waiting in the pool of an identifier.
    size_t reusePoolSize(const std::string& identifier) const;

    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool on) { allowsSelection_ = on; }
    bool allowsMultipleSelection() const { return allowsMultiple_; }
    void setAllowsMultipleSelection(bool on) { allowsMultiple_ = on; }

    // Asks the data source again for everything; clears the selection.
    void reloadData();
    int numberOfSections() const;
    int numberOfItemsInSection(int section) const;

    // The cell on screen at the index path, or null.
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(const IndexPath& indexPath) const;
    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells() const;
    // In index path order.
    std::vector<IndexPath> indexPathsForVisibleItems() const;
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell) const;
    // Content coordinates; the gaps between items belong to none.
    std::optional<IndexPath> indexPathForItemAtPoint(Point point) const;
    // The item's frame in content coordinates (empty when there is no such item).
    Rect frameForItemAtIndexPath(const IndexPath& indexPath) const;
    // The section's footer on screen, if any.
    std::shared_ptr<CollectionReusableView> footerViewForSection(int section) const;

    void scrollToItemAtIndexPath(const IndexPath& indexPath, CollectionViewScrollPosition position, bool animated);

    // In index path order.
    std::vector<IndexPath> indexPathsForSelectedItems() const;
    // From code: no delegate callbacks. Without multiple selection the
    // earlier selection goes.
    void selectItemAtIndexPath(const std::optional<IndexPath>& indexPath, bool animated,
                               CollectionViewScrollPosition position);
    void deselectItemAtIndexPath(const IndexPath& indexPath, bool animated);

    void layoutSubviews() override;

protected:
    void visibleRectChanged() override;

private:
    friend class CollectionViewCell;
    void computeLayout();
    void layoutVisible();
    void layoutFooters(const Rect& visible);
    void recycle(const IndexPath& indexPath, const std::shared_ptr<CollectionViewCell>& cell);
    std::shared_ptr<CollectionViewCell> makeCell(const IndexPath& indexPath);
    bool validIndexPath(const IndexPath& indexPath) const;
    bool cellMayHighlight(CollectionViewCell& cell);
    void cellTapped(CollectionViewCell& cell);

    CollectionViewFlowLayout layout_;
    CollectionViewFlowLayout::Result frames_;
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
    std::map<std::string, CellFactory> cellFactories_;
    std::map<std::pair<std::string, std::string>, SupplementaryFactory> supplementaryFactories_;
    std::map<std::string, std::vector<std::shared_ptr<CollectionViewCell>>> pools_;
    std::map<std::pair<std::string, std::string>, std::vector<std::shared_ptr<CollectionReusableView>>> footerPools_;
    VisibleCells<CollectionViewCell> visible_;
    std::map<int, std::shared_ptr<CollectionReusableView>> footers_;
    std::set<IndexPath> selected_;
    bool allowsSelection_ = true;
    bool allowsMultiple_ = false;
    bool loaded_ = false;
    bool laying_ = false;
};

}  // namespace qv
