#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/Afx.h"

namespace {

class RecordingApp final : public CWinApp {
 public:
  explicit RecordingApp(BOOL initialises) : initialises_(initialises) {}
  BOOL InitInstance() override {
    calls += "InitInstance ";
    return initialises_;
  }
  int ExitInstance() override {
    calls += "ExitInstance ";
    return 0;
  }
  std::string calls;

 private:
  BOOL initialises_;
};

TEST(Afx, TheLibraryLifetimeInitialisesTheAppAndRunsItsExitOnlyAfterASuccessfulStart) {
  for (const BOOL initialises : {TRUE, FALSE}) {
    SCOPED_TRACE(initialises);
    RecordingApp app(initialises);
    std::optional<CAfxLibraryLifetime> lifetime(std::in_place, app);
    EXPECT_EQ(app.calls, "InitInstance ");
    EXPECT_EQ(lifetime->Initialised(), initialises != FALSE);
    lifetime.reset();
    EXPECT_EQ(app.calls, initialises ? "InitInstance ExitInstance " : "InitInstance ");
  }
}

TEST(Afx, AnAppHasNoNameUnlessGivenOneAndInitialisesByDefault) {
  CWinApp unnamed;
  EXPECT_EQ(unnamed.m_pszAppName, nullptr);
  EXPECT_EQ(unnamed.InitInstance(), TRUE);
  EXPECT_EQ(unnamed.ExitInstance(), 0);
}

}  // namespace
