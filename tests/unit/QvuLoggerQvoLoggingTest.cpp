#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "host/QvuLoggerQvoLogging.h"
#include "platform/ComTrace.h"
#include "tests/support/ComEvents.h"
#include "tests/support/FakeLogService.h"

namespace {

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

const std::string kCreateService = Lines({
    "service created",
    "CoCreateInstance(service, 7, IUnknown) = S_OK",
    "OleRun = S_OK",
});
std::string CreateCompanion(int number) {
  return Lines({"companion " + std::to_string(number) + " created", "CoCreateInstance(companion, 7, IUnknown) = S_OK",
                "OleRun = S_OK"});
}

// Each logger runs on a thread of its own, which starts outside any
// apartment. A fake service is registered in that thread's apartment, as
// the host registers its own in the apartment it calls the plug-in from:
// class objects that a single-threaded apartment registers serve that
// apartment alone. The thread's first CoInitialize is then the registering
// one, and the logger's only joins it.
class LoggerConnectionTest : public testing::Test {
 protected:
  // The fake service the next loggers' threads register.
  void Register(const test::FakeServiceBehaviour& behaviour, unsigned classes = test::kFakeServiceClasses) {
    registration_ = Registration{behaviour, classes};
  }
  // Runs `body` with a logger of category "cat" on a fresh thread, every COM
  // call the logger makes recorded.
  template <typename Body>
  void WithLogger(Body body, const char* category = "cat") {
    test::RunOnFreshThread([&] {
      std::optional<test::FakeLogService> service;
      if (registration_) {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        service.emplace(log_, registration_->behaviour, registration_->classes);
      }
      {
        const test::ComCallRecorder recorder(log_);
        std::optional<CQvuLoggerQvoLogging> logger(std::in_place, category, nullptr);
        body(logger);
      }
      if (registration_) {
        service.reset();
        CoUninitialize();
      }
    });
  }
  // The events so far, which are then forgotten.
  std::string TakeEvents() {
    std::string text = log_.Text();
    log_.Clear();
    return text;
  }

  test::EventLog log_;

 private:
  struct Registration {
    test::FakeServiceBehaviour behaviour;
    unsigned classes;
  };
  std::optional<Registration> registration_;
};

TEST_F(LoggerConnectionTest, ASuccessfulConnectionCreatesTheCompanionTwiceAndHoldsTheSecond) {
  Register({.level = 30000});
  WithLogger([&](std::optional<CQvuLoggerQvoLogging>& logger) {
    EXPECT_EQ(logger->Connect(nullptr, nullptr), S_OK);
    EXPECT_EQ(TakeEvents(), "CoInitialize = S_FALSE\n" + kCreateService +
                                Lines({"Setup(null)", "Exists(\"cat\")", "GetLogger(\"cat\")", "GetLevel"}) +
                                CreateCompanion(1) + "companion 1 released\n" + CreateCompanion(2) +
                                "service released\n");
    EXPECT_FALSE(logger->IsEnabledFor(29999));
    EXPECT_TRUE(logger->IsEnabledFor(30000));
    EXPECT_TRUE(logger->IsEnabledFor(INT_MAX));
    EXPECT_FALSE(logger->IsEnabledFor(-1));

    const std::uint64_t callsBefore = qv_com::ComCallCount();
    EXPECT_EQ(logger->Connect("other", "text"), S_FALSE);
    EXPECT_EQ(qv_com::ComCallCount(), callsBefore);
    EXPECT_EQ(TakeEvents(), "");

    // A partial line of a connected logger is not delivered at destruction.
    logger->GetStream(40000, nullptr, 0) << "partial";
    logger.reset();
    EXPECT_EQ(TakeEvents(), Lines({"companion 2 released", "logger released", "CoUninitialize"}));
  });
}

TEST_F(LoggerConnectionTest, WithoutTheServiceTheAttemptStillMakesTheCompanionAndReturnsItsResult) {
  struct Case {
    const char* description;
    unsigned classes;
    HRESULT expected;
    std::string events;
    std::string destructionEvents;
  };
  const std::vector<Case> cases = {
      {"nothing registered", 0, REGDB_E_CLASSNOTREG,
       Lines({"CoInitialize = S_FALSE", "CoCreateInstance(service, 7, IUnknown) = REGDB_E_CLASSNOTREG",
              "CoCreateInstance(companion, 7, IUnknown) = REGDB_E_CLASSNOTREG"}),
       ""},
      {"companion only", test::kFakeCompanionClass, S_OK,
       "CoInitialize = S_FALSE\nCoCreateInstance(service, 7, IUnknown) = REGDB_E_CLASSNOTREG\n" + CreateCompanion(1),
       "companion 1 released\n"},
  };
  for (const Case& registration : cases) {
    SCOPED_TRACE(registration.description);
    Register({}, registration.classes);
    WithLogger([&](std::optional<CQvuLoggerQvoLogging>& logger) {
      EXPECT_EQ(logger->Connect(nullptr, nullptr), registration.expected);
      EXPECT_EQ(TakeEvents(), registration.events);
      EXPECT_FALSE(logger->IsEnabledFor(INT_MAX));
      logger->LogMessage(0, 50000, "dropped", nullptr, 0);
      logger.reset();
      EXPECT_EQ(TakeEvents(), registration.destructionEvents) << "no CoUninitialize without a connection";
    });
  }
}

TEST_F(LoggerConnectionTest, ACategoryTheServiceDoesNotKnowLeavesTheLoggerDisconnectedWithACompanion) {
  Register({.exists = VARIANT_FALSE});
  WithLogger([&](std::optional<CQvuLoggerQvoLogging>& logger) {
    // The texts given replace the stored ones.
    EXPECT_EQ(logger->Connect("renamed", "level=debug"), S_OK);
    EXPECT_EQ(TakeEvents(), "CoInitialize = S_FALSE\n" + kCreateService +
                                Lines({"Setup(\"level=debug\")", "Exists(\"renamed\")"}) + CreateCompanion(1) +
                                "service released\n");
    EXPECT_FALSE(logger->IsEnabledFor(INT_MAX));
    // Still disconnected, so the next attempt goes ahead, with the stored texts.
    EXPECT_EQ(logger->Connect(nullptr, nullptr), S_OK);
    EXPECT_EQ(TakeEvents(), "CoInitialize = S_FALSE\n" + kCreateService +
                                Lines({"Setup(\"level=debug\")", "Exists(\"renamed\")", "companion 1 released"}) +
                                CreateCompanion(2) + "service released\n");
  });
}

TEST_F(LoggerConnectionTest, AServiceCallThatFailsIsCaughtWithItsErrorInformation) {
  Register({.setupResult = E_UNEXPECTED});
  WithLogger([&](std::optional<CQvuLoggerQvoLogging>& logger) {
    EXPECT_EQ(logger->Connect(nullptr, nullptr), S_OK);
    EXPECT_EQ(TakeEvents(), "CoInitialize = S_FALSE\n" + kCreateService +
                                Lines({"Setup(null)", "SetErrorInfo = S_OK", "GetErrorInfo = S_OK"}) +
                                CreateCompanion(1) + "service released\n");
    EXPECT_FALSE(logger->IsEnabledFor(INT_MAX));
  });
}

TEST_F(LoggerConnectionTest, AnEmptyCategoryFailsAfterCoInitializeAndCreatesNothing) {
  Register({});
  WithLogger(
      [&](std::optional<CQvuLoggerQvoLogging>& logger) {
        EXPECT_EQ(logger->Connect(nullptr, "text"), E_FAIL);
        EXPECT_EQ(TakeEvents(), "CoInitialize = S_FALSE\n");
        // With no category the stream does not try to connect.
        logger->GetStream(1, nullptr, 0);
        EXPECT_EQ(TakeEvents(), "");
      },
      nullptr);
}

TEST_F(LoggerConnectionTest, AThreadOfTheMultiThreadedApartmentCannotConnect) {
  test::RunOnFreshThread([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    {
      const test::FakeLogService service(log_, {});
      const test::ComCallRecorder recorder(log_);
      CQvuLoggerQvoLogging logger("cat", nullptr);
      EXPECT_EQ(logger.Connect(nullptr, nullptr), RPC_E_CHANGED_MODE);
    }
    EXPECT_EQ(TakeEvents(), "CoInitialize = RPC_E_CHANGED_MODE\n");
    CoUninitialize();
  });
}

TEST_F(LoggerConnectionTest, TheStreamTriesToConnectOnEveryUseWhileDisconnected) {
  WithLogger([&](std::optional<CQvuLoggerQvoLogging>& logger) {
    const std::string attempt = Lines({"CoInitialize = S_FALSE",
                                       "CoCreateInstance(service, 7, IUnknown) = REGDB_E_CLASSNOTREG",
                                       "CoCreateInstance(companion, 7, IUnknown) = REGDB_E_CLASSNOTREG"});
    logger->GetStream(1, nullptr, 0);
    logger->GetStream(1, nullptr, 0);
    EXPECT_EQ(TakeEvents(), "CoInitialize = S_OK\n" + attempt.substr(attempt.find('\n') + 1) + attempt);
  });
}

TEST_F(LoggerConnectionTest, AFailedLevelQueryKeepsTheLoggerInterfaceWhileDisconnected) {
  Register({.getLevelResult = E_FAIL});
  WithLogger([&](std::optional<CQvuLoggerQvoLogging>& logger) {
    EXPECT_EQ(logger->Connect(nullptr, nullptr), S_OK);
    EXPECT_FALSE(logger->IsEnabledFor(INT_MAX));
    TakeEvents();
    logger->LogMessage(0, 10, "sent", nullptr, 0);
    EXPECT_EQ(TakeEvents(), "Log(\"\", 10, \"sent\", \"\", 0)\n");

    // Still disconnected: the stream connects again, and the new logger
    // interface replaces the old one.
    const std::string origin = "an origin too long for any short-string storage";
    logger->GetStream(5, origin.c_str(), 9) << "pending";
    EXPECT_EQ(TakeEvents(), "CoInitialize = S_FALSE\n" + kCreateService +
                                Lines({"Setup(null)", "Exists(\"cat\")", "GetLogger(\"cat\")", "logger released",
                                       "GetLevel", "SetErrorInfo = S_OK", "GetErrorInfo = S_OK",
                                       "companion 1 released"}) +
                                CreateCompanion(2) + "service released\n");
    // The pending line is sent as the stream goes, with the origin it was
    // written under, and the logger interface is released last.
    logger.reset();
    EXPECT_EQ(TakeEvents(), Lines({"companion 2 released", "Log(\"\", 5, \"pending\", \"" + origin + "\", 9)",
                                   "logger released"}));
  });
}

TEST_F(LoggerConnectionTest, MessagesCarryTheOriginGivenOrElseTheStoredOne) {
  struct Case {
    const char* description;
    bool setsOrigin;  // GetStream(7, storedOrigin, 33) first
    const char* storedOrigin;
    enum { Narrow, Wide, StreamLine } kind;
    const char* origin;
    int number;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"nothing stored, none given", false, nullptr, Case::Narrow, nullptr, 5, "Log(\"\", 100, \"m\", \"\", 0)"},
      {"nothing stored, none given, wide", false, nullptr, Case::Wide, nullptr, 5, "Log(\"\", 100, \"m\", \"\", -1)"},
      {"nothing stored, given without number", false, nullptr, Case::Narrow, "P", 0,
       "Log(\"\", 100, \"m\", \"P\", -1)"},
      {"stored, none given, a number", true, "O", Case::Narrow, nullptr, 4, "Log(\"\", 100, \"m\", \"O\", 4)"},
      {"stored, given without number", true, "O", Case::Narrow, "P", 0, "Log(\"\", 100, \"m\", \"P\", 33)"},
      {"stored, none given, wide, no number", true, "O", Case::Wide, nullptr, 0, "Log(\"\", 100, \"m\", \"O\", 33)"},
      {"stream line with a stored origin", true, "O", Case::StreamLine, nullptr, 0, "Log(\"\", 7, \"m\", \"O\", 33)"},
      {"stream line with a null origin", true, nullptr, Case::StreamLine, nullptr, 0, "Log(\"\", 7, \"m\", \"\", 0)"},
      {"stream line with an empty origin", true, "", Case::StreamLine, nullptr, 0, "Log(\"\", 7, \"m\", \"\", 0)"},
  };
  Register({.level = 0});
  for (const Case& message : cases) {
    SCOPED_TRACE(message.description);
    WithLogger([&](std::optional<CQvuLoggerQvoLogging>& logger) {
      ASSERT_EQ(logger->Connect(nullptr, nullptr), S_OK);
      std::ostream* stream = message.setsOrigin ? &logger->GetStream(7, message.storedOrigin, 33) : nullptr;
      TakeEvents();
      switch (message.kind) {
        case Case::Narrow: logger->LogMessage(99, 100, "m", message.origin, message.number); break;
        case Case::Wide: logger->LogMessageW(99, 100, OLESTR("m"), message.origin, message.number); break;
        case Case::StreamLine: *stream << "m\n"; break;
      }
      EXPECT_EQ(TakeEvents(), message.expected + "\n");
      logger.reset();
      TakeEvents();
    });
  }
}

TEST_F(LoggerConnectionTest, AMessageTheServiceRejectsRaisesFromLogMessageButNotFromTheStream) {
  Register({.logResult = E_FAIL});
  WithLogger([&](std::optional<CQvuLoggerQvoLogging>& logger) {
    ASSERT_EQ(logger->Connect(nullptr, nullptr), S_OK);
    try {
      logger->LogMessage(0, 40000, "rejected", nullptr, 0);
      ADD_FAILURE() << "no exception";
    } catch (const _com_error& error) {
      EXPECT_EQ(error.Error(), E_FAIL);
      CComPtr<IErrorInfo> info;
      info.Attach(error.ErrorInfo());
      EXPECT_TRUE(info) << "the logger reports error information for IQvoLogger";
    }
    std::ostream& stream = logger->GetStream(40000, nullptr, 0);
    stream << "line\n";
    EXPECT_TRUE(stream.bad());
  });
}

}  // namespace
