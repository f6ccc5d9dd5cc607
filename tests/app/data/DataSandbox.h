#pragma once
// A fresh sandbox for each test of the data layer: its own Documents folder,
// settings store, database connection and app-wide state.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/core/AppSetting.h"
#include "app/core/FileUtil.h"
#include "app/data/DBManager.h"
#include "app/data/GlobalData.h"
#include "platform/base/Sandbox.h"

namespace qv {

class DataSandbox : public ::testing::Test {
protected:
    void SetUp() override {
        Sandbox::useTemporaryRoot();
        DBManager::resetConnection();
        GlobalData::sharedInstance().resetForTesting();
        std::filesystem::create_directories(FileUtil::getRecordMoviePath());
    }
    void TearDown() override {
        DBManager::resetConnection();
        GlobalData::sharedInstance().resetForTesting();
    }
    static std::string documents() { return Sandbox::documentsPath(); }
    static std::string databasePath() { return documents() + "/" + DBManager::kDatabaseFileName; }
};

}  // namespace qv
