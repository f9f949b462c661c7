// A browser host with an offline page: a failed load shows the page from the skin, the host retries on
// its own and by the page's link, and a host without one leaves failures to the browser.
#include <gtest/gtest.h>

#include "kit/backend.h"
#include "kit/headless/headless.h"
#include "kit/kit.h"
#include "support/temp_dir.h"
#include "test_window.h"

namespace {

using kit_test::TestWindow;
namespace headless = kit::headless;

constexpr char kPage[] = "<html><body>offline</body></html>";
constexpr char kAddress[] = "http://127.0.0.1:9/news";

std::string Layout(const std::string& browserAttributes) {
  return "<Window size=\"300,200\"><Browser name=\"IE\" pos=\"0,0,300,200\" " + browserAttributes +
         "/></Window>";
}

class OfflinePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::UseHeadless();
    testing_support::WriteFile(dir_ / "offline.html", kPage);
    kit::SetResourcePath(dir_.path());
    kit::SetResourceZip("");
  }
  void TearDown() override { kit::SetResourcePath(""); }

  kit::BrowserHost* Open(TestWindow& window) {
    EXPECT_TRUE(window.Open(nullptr, 0, 0));
    headless::PumpMessages();
    return window.Find<kit::BrowserHost>("IE");
  }
  // What the backend was asked, in order: addresses as they are, own pages as "page:<html>".
  static std::vector<std::string> Requests() {
    std::vector<std::string> seen;
    for (const headless::Navigation& n : headless::Navigations())
      seen.push_back(n.page.empty() ? n.url : "page:" + n.page);
    return seen;
  }

  testing_support::TempDir dir_;
};

using Seen = std::vector<std::string>;

TEST_F(OfflinePageTest, AFailedLoadShowsTheOfflinePageAndRetriesEveryInterval) {
  TestWindow window(Layout("offlinepage=\"offline.html\" retryinterval=\"1000\""));
  kit::BrowserHost* host = Open(window);
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->Navigate(kAddress));
  host->LoadFailed("Could not connect: Connection refused");
  EXPECT_TRUE(host->IsOffline());
  EXPECT_EQ(host->GetFailure(), "Could not connect: Connection refused");
  EXPECT_EQ(Requests(), (Seen{kAddress, std::string("page:") + kPage}));

  headless::AdvanceTime(999);
  EXPECT_EQ(Requests().size(), 2u);
  headless::AdvanceTime(1);
  EXPECT_EQ(Requests().back(), kAddress);
  EXPECT_FALSE(host->IsOffline());

  // Still failing: offline again, and again a retry an interval later.
  host->LoadFailed("Could not connect: Connection refused");
  EXPECT_TRUE(host->IsOffline());
  headless::AdvanceTime(1000);
  EXPECT_EQ(Requests().back(), kAddress);

  // The server is back: the page stays and nothing is loaded again.
  host->LoadFinished();
  EXPECT_FALSE(host->IsOffline());
  const std::size_t settled = Requests().size();
  headless::AdvanceTime(120000);
  EXPECT_EQ(Requests().size(), settled);
  // The kit's own timers never reach the window.
  EXPECT_EQ(window.Count(kit::WM_TIMER), 0);
}

TEST_F(OfflinePageTest, APageThatNeverAnswersFailsAfterTheLoadTimeout) {
  TestWindow window(Layout("offlinepage=\"offline.html\" loadtimeout=\"5000\""));
  kit::BrowserHost* host = Open(window);
  ASSERT_TRUE(host->Navigate(kAddress));
  EXPECT_EQ(host->GetRetryInterval(), kit::BrowserHost::kDefaultRetryMs);
  headless::AdvanceTime(4999);
  EXPECT_FALSE(host->IsOffline());
  headless::AdvanceTime(1);
  EXPECT_TRUE(host->IsOffline());
  EXPECT_NE(host->GetFailure().find("5000 ms"), std::string::npos) << host->GetFailure();
  headless::AdvanceTime(kit::BrowserHost::kDefaultRetryMs);
  EXPECT_EQ(Requests().back(), kAddress);
}

TEST_F(OfflinePageTest, TheRetryLinkLoadsTheAddressAtOnce) {
  TestWindow window(Layout("offlinepage=\"offline.html\""));
  kit::BrowserHost* host = Open(window);
  ASSERT_TRUE(host->Navigate(kAddress));
  host->LoadFailed("HTTP status 503");
  host->Retry();  // what the backend does when the page follows kit:retry
  EXPECT_EQ(Requests(), (Seen{kAddress, std::string("page:") + kPage, kAddress}));
  EXPECT_FALSE(host->IsOffline());
}

TEST_F(OfflinePageTest, LoadsThatDoNotConcernTheAddressChangeNothing) {
  TestWindow window(Layout("offlinepage=\"offline.html\""));
  kit::BrowserHost* host = Open(window);
  host->LoadFailed("before any address");
  EXPECT_FALSE(host->IsOffline());
  ASSERT_TRUE(host->Navigate(kAddress));
  host->LoadFailed("refused");
  host->LoadFinished();  // the offline page itself, or the browser's error page behind it
  host->LoadFailed("refused again");
  EXPECT_TRUE(host->IsOffline());
  EXPECT_EQ(host->GetFailure(), "refused");
  EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(OfflinePageTest, WithoutAnOfflinePageFailuresAreLeftToTheBrowser) {
  const struct {
    const char* what;
    std::string attributes;
  } cases[] = {{"no offline page", ""}, {"a page the skin lacks", "offlinepage=\"missing.html\""}};
  for (const auto& c : cases) {
    TestWindow window(Layout(c.attributes));
    kit::BrowserHost* host = Open(window);
    const std::size_t before = Requests().size();
    ASSERT_TRUE(host->Navigate(kAddress)) << c.what;
    host->LoadFailed("refused");
    EXPECT_FALSE(host->IsOffline()) << c.what;
    headless::AdvanceTime(kit::BrowserHost::kDefaultLoadTimeoutMs + kit::BrowserHost::kDefaultRetryMs);
    EXPECT_EQ(Requests().size(), before + 1) << c.what;
    window.Destroy();
  }
}

TEST_F(OfflinePageTest, CodeSetsTheOfflinePageAsTheLayoutDoes) {
  TestWindow window(Layout(""));
  kit::BrowserHost* host = Open(window);
  host->SetOfflinePage("offline.html");
  host->SetRetryInterval(200);
  ASSERT_TRUE(host->Navigate(kAddress));
  host->LoadFailed("Error resolving \"panel.example\"");
  EXPECT_TRUE(host->IsOffline());
  headless::AdvanceTime(200);
  EXPECT_EQ(Requests().back(), kAddress);
}

}  // namespace
