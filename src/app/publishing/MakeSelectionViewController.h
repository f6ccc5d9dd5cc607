#pragma once
// A small list page that picks a diary's category ("日记分类", the six
// categories of CommonToolsMethods) or its privacy ("日记隐私": public or
// private) and reports the pick to its delegate as the id in decimal text,
// then pops itself. The opener sets the mode, the current id and the
// delegate (held weakly: a gone opener is told nothing) before showing it.
#include <cstdint>
#include <memory>
#include <string>

#include "app/toolkit/StackViewController.h"
#include "platform/ui/TableView.h"

namespace qv {

class MakeSelectionViewControllerDelegate {
public:
    virtual ~MakeSelectionViewControllerDelegate() = default;
    virtual void didSelectPjTypeWithId(const std::string& /*typeId*/) {}
    virtual void didSelectPjPrivacyWithId(const std::string& /*privacyId*/) {}
};

class MakeSelectionViewController : public StackViewController, public TableViewDataSource, public TableViewDelegate {
public:
    static constexpr const char* kTypeTitle = "日记分类";
    static constexpr const char* kPrivacyTitle = "日记隐私";
    static constexpr const char* kPublicText = "公开";
    static constexpr const char* kPrivateText = "隐私";
    static constexpr const char* kCellIdentifier = "SettingCellIdentifier";

    MakeSelectionViewController() = default;
    std::string className() const override { return "MakeSelectionViewController"; }
    void viewDidLoad() override;

    // 0 chooses the category, any other value the privacy.
    int64_t selectionNum = 0;
    // The current category id (1 to 6).
    int64_t selectedTypeId = 0;
    // The current privacy: 1 public, 0 private.
    int64_t selectedPrivacyId = 0;

    void setDelegate(std::weak_ptr<MakeSelectionViewControllerDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<TableView>& selectionTableView() const { return selectionTableView_; }

    // Table.
    int numberOfRowsInSection(TableView& table, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForHeaderInSection(TableView&, int) override { return 14; }
    std::shared_ptr<View> viewForHeaderInSection(TableView& table, int section) override;
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;

private:
    bool isTypeMode() const { return selectionNum == 0; }

    std::shared_ptr<TableView> selectionTableView_;
    std::weak_ptr<MakeSelectionViewControllerDelegate> delegate_;
};

}  // namespace qv
