#pragma once
// A test suite over one private Xvfb: the server is started before the suite's first test and
// stopped after its last, and every test gets a fresh connection of the code's own to it.

#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "korvex/common/x11_conn.hpp"
#include "xvfb_server.hpp"

namespace korvex::testing {

// Base is ::testing::Test or a ::testing::TestWithParam<P>. Suites run one after another, so the
// suites of one binary that share an instantiation can share its one server slot.
template <class Base>
class BasicXvfbSuite : public Base {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<XvfbServer>(); }
    static void TearDownTestSuite() { server_.reset(); }
    // A derived SetUp calls this first, under ASSERT_NO_FATAL_FAILURE.
    void SetUp() override {
        ASSERT_TRUE(server_) << "the suite's Xvfb did not start";
        server_->use();
        auto conn = X11Conn::connect();
        ASSERT_TRUE(conn) << conn.error().message;
        conn_ = std::make_unique<X11Conn>(std::move(*conn));
    }

    static inline std::unique_ptr<XvfbServer> server_;
    std::unique_ptr<X11Conn> conn_;
};

using XvfbSuite = BasicXvfbSuite<::testing::Test>;
template <class P>
using XvfbParamSuite = BasicXvfbSuite<::testing::TestWithParam<P>>;

}  // namespace korvex::testing
