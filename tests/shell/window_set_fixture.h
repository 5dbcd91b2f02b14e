// The program's 21 windows loaded hidden with their models, as at start, for tests that wire them.
#pragma once

#include <gtest/gtest.h>

#include <QQmlEngine>
#include <memory>

#include "app/shell/window_models.h"
#include "app/shell/window_set.h"
#include "qt_app.h"
#include "ui_setup.h"

namespace nv::shell::test {

class LoadedWindows : public ::testing::Test {
protected:
    void SetUp() override {
        testing::qt_app();
        engine = std::make_unique<QQmlEngine>();
        ui::prepare_engine(*engine);
        auto loaded = WindowSet::load(*engine);
        ASSERT_TRUE(loaded.has_value()) << loaded.error();
        set = std::move(*loaded);
        init_window_models(*set);
    }
    void TearDown() override {
        set.reset();
        engine.reset();
    }
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<WindowSet> set;
};

}  // namespace nv::shell::test
