// The decoration chooser and its tiles: the grid, the delayed single report,
// "无装饰", the install of a missing decoration from the service stand-in,
// and what the editor does with the choice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/core/FileUtil.h"
#include "app/data/ServerConnection.h"
#include "app/editing/DecoratorDetailView.h"
#include "app/editing/DecoratorViewController.h"
#include "app/editing/ResourcePackageInstall.h"
#include "app/engine/VPModelManager.h"
#include "app/engine/ZipFixture.h"
#include "app/toolkit/CircProgressBar.h"
#include "platform/base/Json.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UiTestFixture.h"
#include "support/ServiceProcess.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

struct Report {
    Json item;
    int type;
};

// The editor's side of the protocol, and the chooser's side for tiles alone.
struct Editor : DecoratorDetailViewChoseDelegate {
    void DecoratorViewChosed(const Json& item, int type) override { reports.push_back({item, type}); }
    void DecoratorViewChosed(const Json& item, int type, DecoratorDetailView&) override {
        tiles.push_back({item, type});
    }
    std::vector<Report> reports;
    std::vector<Report> tiles;
};

std::string snapshotPath(const std::string& name) {
    const char* out = std::getenv("QV_SNAPSHOT_DIR");
    return (out ? std::string(out) : Sandbox::tmpPath()) + "/" + name;
}

// The grid by screen width: n = floor((W - 20) / 90), the tile side, the row height.
TEST(DecoratorGrid, GeometryByScreenWidth) {
    struct Case {
        double width;
        int64_t n;
        double side, rowHeight;
    } cases[] = {
        {320, 3, 92, 105},
        {375, 3, (375 - 20 - 24) / 3.0, (375 - 20 - 30) / 3.0 + 15},
        {414, 4, 89.5, 102.25},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecoratorViewController::itemNumInRowForWidth(c.width), c.n) << c.width;
        EXPECT_DOUBLE_EQ(MutiItemCell::itemSide(c.width, c.n), c.side) << c.width;
        EXPECT_DOUBLE_EQ(DecoratorViewController::rowHeightForWidth(c.width, c.n), c.rowHeight) << c.width;
    }
    struct Rows {
        int64_t count, n, rows;
    } rows[] = {{0, 3, 0}, {1, 3, 1}, {3, 3, 1}, {7, 3, 3}, {8, 4, 2}};
    for (const auto& r : rows) EXPECT_EQ(DecoratorViewController::rowsForCount(r.count, r.n), r.rows) << r.count;
}

class DecoratorChooserTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        Sandbox::useTemporaryRoot();
    }
    void TearDown() override {
        nav.reset();
        chooser.reset();
        window->setRootViewController(nullptr);
        RunLoop::main().drain();
        service.reset();
        setVideoServerBaseURL("");
        UiTestFixture::TearDown();
    }
    void open(bool none, const Json& applied = Json()) {
        chooser = std::make_shared<DecoratorViewController>();
        chooser->setDelegate(editor);
        chooser->setNoneDecorator(none);
        chooser->setChosedItemData(applied);
        opener = std::make_shared<ViewController>();
        nav = std::make_shared<NavigationController>(opener);
        nav->setNavigationBarHidden(true, false);  // as the editor leaves it
        window->setRootViewController(nav);
        nav->pushViewController(chooser, false);
        advance(0.1);
        chooser->tableView()->layoutIfNeeded();
    }
    // A tap on the tile's picture, as a finger's.
    void tapTile(const std::shared_ptr<DecoratorDetailView>& tile) {
        Rect r = tile->convertRectTo(tile->bounds(), nullptr);
        host->tap({r.midX(), r.midY()});
    }
    bool closed() const { return nav->topViewController() == opener; }
    bool waitUntil(const std::function<bool()>& cond) { return RunLoop::main().runUntil(cond, 20); }

    std::shared_ptr<Editor> editor = std::make_shared<Editor>();
    std::shared_ptr<DecoratorViewController> chooser;
    std::shared_ptr<ViewController> opener;
    std::shared_ptr<NavigationController> nav;
    std::unique_ptr<test::ServiceProcess> service;
};

// The screen as built: title, the "无装饰" header row with its check, two
// sections of shipped tiles 92 points wide, three a row, with their headers.
TEST_F(DecoratorChooserTest, BuildsTheGridOfBothSections) {
    open(true);
    EXPECT_EQ(chooser->itemNumInRow(), 3);
    auto catalogue = VPModelManager::sharedVPModelManager();
    ASSERT_EQ(chooser->watermarkArray().size(), catalogue->GetResourceListByName(202).size());
    ASSERT_EQ(chooser->borderArray().size(), catalogue->GetResourceListByName(107).size());
    ASSERT_FALSE(chooser->watermarkArray().empty());
    ASSERT_FALSE(chooser->borderArray().empty());
    EXPECT_EQ(chooser->tableView()->tableHeaderView(), chooser->noneSelectBtn());
    EXPECT_EQ(chooser->noneSelectBtn()->currentTitle(), "无装饰");
    EXPECT_TRUE(chooser->noneSelectBtn()->isSelected());
    EXPECT_FALSE(chooser->NoneSelectedView()->isHidden());
    auto& table = *chooser->tableView();
    EXPECT_EQ(table.numberOfSections(), 2);
    for (int s = 0; s < 2; ++s) {
        auto header = chooser->viewForHeaderInSection(table, s);
        ASSERT_EQ(header->subviews().size(), 1u);
        EXPECT_EQ(std::static_pointer_cast<Label>(header->subviews()[0])->text(), s == 0 ? "水印" : "边框");
    }
    auto first = chooser->watermarkArray()[0];
    EXPECT_DOUBLE_EQ(first->frame().width(), 92);
    EXPECT_DOUBLE_EQ(first->frame().minX(), 10);
    EXPECT_DOUBLE_EQ(first->frame().minY(), 6);
    if (chooser->watermarkArray().size() > 1) {
        EXPECT_DOUBLE_EQ(chooser->watermarkArray()[1]->frame().minX(), 114);
    }
    EXPECT_DOUBLE_EQ(chooser->heightForRowAtIndexPath(table, IndexPath{0, 0}), 105);
    // A shipped tile shows its own picture "<type>_<image>.png" and no badge.
    EXPECT_TRUE(first->imageView()->image());
    EXPECT_FALSE(first->imageNew());
    EXPECT_FALSE(first->needDownload());
    // Rows are per position: the same cell comes back for the same row.
    auto cell = table.cellForRowAtIndexPath(IndexPath{0, 0});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), "PersonalChosePhotoViewController00");
}

// The first choice is reported 0.5 s later (not before), the chooser closes;
// a second quick tap only moves the mark.
TEST_F(DecoratorChooserTest, ReportsTheFirstChoiceHalfASecondLater) {
    open(true);
    auto a = chooser->watermarkArray()[0];
    auto b = chooser->borderArray()[0];
    tapTile(a);
    EXPECT_TRUE(a->seleted());
    EXPECT_FALSE(chooser->noneDecorator());
    EXPECT_TRUE(chooser->NoneSelectedView()->isHidden());
    EXPECT_FALSE(chooser->noneSelectBtn()->isSelected());
    advance(0.3);
    tapTile(b);
    EXPECT_FALSE(a->seleted());
    EXPECT_TRUE(b->seleted());
    advance(0.19);
    EXPECT_TRUE(editor->reports.empty());
    EXPECT_FALSE(closed());
    advance(0.02);
    ASSERT_EQ(editor->reports.size(), 1u);
    EXPECT_EQ(editor->reports[0].item, a->itemDic());
    EXPECT_EQ(editor->reports[0].type, 202);
    advance(1);
    EXPECT_TRUE(closed());
    EXPECT_EQ(editor->reports.size(), 1u);
}

// Choosing what the editor applies closes without a report; "无装饰" then
// back hands (none, 0) once; an item then "无装饰" still reports the item.
TEST_F(DecoratorChooserTest, ReportsOnlyWhatChanges) {
    struct Case {
        const char* what;
        bool openedWithNone;
        bool appliedIsFirstBorder;
        std::function<void()> act;
        std::vector<int> reportedTypes;
    } cases[] = {
        {"the applied border again", false, true, [this] { tapTile(chooser->borderArray()[0]); }, {}},
        {"back with no decoration before", true, false, [this] { chooser->back(); }, {0}},
        {"无装饰 marked, then back",
         false,
         true,
         [this] {
             host->tap(*chooser->noneSelectBtn());
             EXPECT_TRUE(chooser->noneDecorator());
             chooser->back();
         },
         {0}},
        {"back with an item applied and nothing marked", false, true, [this] { chooser->back(); }, {}},
        {"an item then 无装饰 within 0.5 s",
         true,
         false,
         [this] {
             tapTile(chooser->borderArray()[0]);
             host->tap(*chooser->noneSelectBtn());
             EXPECT_FALSE(chooser->borderArray()[0]->seleted());
         },
         {107}},
        {"无装饰 then an item",
         true,
         false,
         [this] {
             host->tap(*chooser->noneSelectBtn());
             tapTile(chooser->borderArray()[0]);
             EXPECT_FALSE(chooser->noneSelectBtn()->isSelected());
         },
         {107}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        editor->reports.clear();
        Json applied;
        if (c.appliedIsFirstBorder) {
            applied = VPModelManager::sharedVPModelManager()->GetResourceListByName(107)[0];
            applied["ResouceType"] = 107;
        }
        open(c.openedWithNone, applied);
        c.act();
        advance(1);
        std::vector<int> types;
        for (const auto& r : editor->reports) types.push_back(r.type);
        EXPECT_EQ(types, c.reportedTypes);
        for (const auto& r : editor->reports)
            if (r.type == 0) {
                EXPECT_TRUE(r.item.is_null());
            }
        EXPECT_TRUE(closed());
    }
}

// A tile on the chosen mark ignores taps; taps that begin or end off the
// picture do nothing.
TEST_F(DecoratorChooserTest, TapsThatDoNotChoose) {
    auto tile = DecoratorDetailView::initWithFrame(
        {50, 100, 92, 92}, VPModelManager::sharedVPModelManager()->GetResourceListByName(107)[0], editor, 107);
    window->addSubview(tile);
    host->touchDown({96, 146});
    host->touchUp({300, 400});
    host->touchDown({51, 101});  // on the 2-point rim, outside the picture
    host->touchUp({96, 146});
    EXPECT_TRUE(editor->tiles.empty());
    tile->setSeleted(true);
    host->tap({96, 146});
    EXPECT_TRUE(editor->tiles.empty());
    tile->setSeleted(false);
    host->tap({96, 146});
    ASSERT_EQ(editor->tiles.size(), 1u);
    EXPECT_EQ(editor->tiles[0].type, 107);
}

// The delayed report never reaches a chooser that has gone.
TEST_F(DecoratorChooserTest, AChooserThatHasGoneReportsNothing) {
    open(true);
    tapTile(chooser->borderArray()[0]);
    nav.reset();
    chooser.reset();
    window->setRootViewController(nullptr);
    advance(1);
    EXPECT_TRUE(editor->reports.empty());
}

// The chooser as people see it: a chosen tile with its pink frame, and a
// missing one with its ring part-way.
TEST_F(DecoratorChooserTest, Snapshot) {
    open(false);
    tapTile(chooser->borderArray()[0]);
    auto missing = DecoratorDetailView::initWithFrame(
        {10, 420, 92, 92},
        Json{{"index", 9101}, {"id", 91}, {"resourceName", "b.zip"}, {"icon", "http://127.0.0.1:1/none.png"}}, editor,
        107);
    window->addSubview(missing);
    ASSERT_TRUE(missing->progressBar());
    missing->imageNew()->setHidden(true);
    missing->progressBar()->setHidden(false);
    missing->progressBar()->updateProgressWithNum(0.4f);
    std::string error;
    EXPECT_TRUE(host->snapshot(snapshotPath("decorator-chooser.png"), &error)) << error;
    auto image = Image::fromFile(snapshotPath("decorator-chooser.png"));
    ASSERT_TRUE(image);
    // The frame's pink at the chosen tile's edge.
    Rect r = chooser->borderArray()[0]->convertRectTo(chooser->borderArray()[0]->bounds(), nullptr);
    Color edge = image->pixelAt(static_cast<int>(r.minX() * 2 + 2), static_cast<int>(r.midY() * 2));
    EXPECT_NEAR(edge.red, 251 / 255.0, 0.05);
    EXPECT_NEAR(edge.green, 91 / 255.0, 0.05);
    advance(1);
}

class DecoratorInstallTest : public DecoratorChooserTest {
protected:
    void SetUp() override {
        DecoratorChooserTest::SetUp();
        service = std::make_unique<test::ServiceProcess>();
        setVideoServerBaseURL(service->baseUrl());
    }
    Json item(int id) {
        return {{"index", 700 + id},
                {"id", id},
                {"name", "花边"},
                {"resourceName", "border_lace.zip"},
                {"watermarkIcon", "lace.png"},
                {"icon", "http://127.0.0.1:1/none/lace.png"}};
    }
    void serve(int id, const std::vector<test::ZipEntry>& entries, bool truncate = false) {
        fs::path zip = service->dataDir() / "resources" / (std::to_string(id) + ".zip");
        ASSERT_TRUE(test::writeZip(zip.string(), entries));
        if (truncate) fs::resize_file(zip, fs::file_size(zip) / 2);
    }
    std::shared_ptr<DecoratorDetailView> place(const Json& it) {
        auto tile = DecoratorDetailView::initWithFrame({50, 100, 92, 92}, it, editor, 107);
        window->addSubview(tile);
        return tile;
    }
};

// A missing tile downloads on a tap (a second tap starts nothing more),
// unpacks, loses badge and ring and reports itself chosen by itself.
TEST_F(DecoratorInstallTest, AMissingTileInstallsAndReportsItselfChosen) {
    serve(61, {{"lace.png", "png"}, {"lace.xml", "<x/>"}});
    auto tile = place(item(61));
    ASSERT_TRUE(tile->needDownload());
    ASSERT_TRUE(tile->imageNew());
    EXPECT_FALSE(tile->imageNew()->isHidden());
    // The package's address is held until the download's look is checked.
    service->script({{"path", "api/resource/get"}, {"hold", true}});
    host->tap({96, 146});
    ASSERT_TRUE(tile->zipDownloadObj());
    auto job = tile->zipDownloadObj();
    EXPECT_TRUE(tile->imageNew()->isHidden());
    EXPECT_FALSE(tile->progressBar()->isHidden());
    host->tap({96, 146});
    EXPECT_EQ(tile->zipDownloadObj(), job);
    service->release("api/resource/get");
    ASSERT_TRUE(waitUntil([&] { return !editor->tiles.empty(); }));
    EXPECT_FALSE(tile->needDownload());
    EXPECT_FALSE(tile->imageNew());
    EXPECT_FALSE(tile->progressBar());
    std::string folder = FileUtil::getVideoProcessResourcePathFolder() + "/761";
    EXPECT_TRUE(fs::is_regular_file(folder + "/border_lace/lace.png"));
    EXPECT_FALSE(fs::exists(folder + "/border_lace.zip"));
    EXPECT_EQ(editor->tiles.size(), 1u);
    EXPECT_EQ(service->requests("api/resource/get").size(), 1u);
}

// An archive that cannot be unpacked, or no package at all: the tile stays
// missing with its badge back, says that nothing was installed, reports
// nothing, and the next tap retries.
TEST_F(DecoratorInstallTest, AFailedInstallStaysMissingAndReportsNothing) {
    struct Case {
        const char* what;
        int id;
        bool served, truncated;
    } cases[] = {{"truncated archive", 62, true, true}, {"no package", 63, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.served) serve(c.id, {{"lace.png", std::string(200000, 'p')}}, c.truncated);
        auto tile = place(item(c.id));
        // Held so that a quick failure cannot end the job before it is seen.
        service->script({{"path", "api/resource/get"}, {"hold", true}});
        host->tap({96, 146});
        ASSERT_TRUE(tile->zipDownloadObj());
        service->release("api/resource/get");
        ASSERT_TRUE(waitUntil([&] { return !tile->zipDownloadObj(); }));
        ASSERT_TRUE(ProgressHUD::current());
        EXPECT_EQ(ProgressHUD::current()->displayedText(),
                  std::optional<std::string>(ResourcePackageInstall::kNotInstalledText));
        advance(ProgressHUD::kToastDuration + 1);
        EXPECT_TRUE(tile->needDownload());
        EXPECT_FALSE(tile->imageNew()->isHidden());
        EXPECT_TRUE(tile->progressBar()->isHidden());
        EXPECT_TRUE(editor->tiles.empty());
        EXPECT_FALSE(fs::exists(FileUtil::getVideoProcessResourcePathFolder() + "/" + std::to_string(700 + c.id) +
                                "/border_lace"));
        tile->removeFromSuperview();
    }
}

// A tile that has gone while its download runs is not called back.
TEST_F(DecoratorInstallTest, ATileThatHasGoneHearsNothing) {
    serve(64, {{"lace.png", std::string(400000, 'p')}});
    auto tile = place(item(64));
    // Held until the tile has gone, so the download surely outlives it.
    service->script({{"path", "api/resource/get"}, {"hold", true}});
    host->tap({96, 146});
    auto job = tile->zipDownloadObj();
    ASSERT_TRUE(job);
    tile->removeFromSuperview();
    tile.reset();
    service->release("api/resource/get");
    ASSERT_TRUE(waitUntil([&] { return job->isFinished(); }));
    RunLoop::main().drain();
    EXPECT_TRUE(editor->tiles.empty());
}

}  // namespace
}  // namespace qv
