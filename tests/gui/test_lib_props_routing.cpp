// The web-source scripts' album and artist routines act on the Edit page's online album panel while
// the Edit page is shown, and on the library's property pages while another page is.
#include <QtTest/QTest>

#include "library/ui/frm_lib.h"
#include "main_window_test.h"
#include "online/ui/online_panel.h"
#include "script/host/online_script_target.h"

namespace zeb {
namespace {

using LibPropsRouting = MainWindowFolderTest;

TEST_F(LibPropsRouting, ScriptTargetFollowsThePage) {
  w_ = std::make_unique<TfrmMain>();
  w_->show();
  Idle();
  IOnlineScriptTarget* panel = w_->OnlinePanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(OnlineScriptTarget(), panel);
  w_->SwitchPage(TfrmMain::pgLibrary);
  Idle();
  auto* library = w_->findChild<TfrmLIB*>();
  ASSERT_NE(library, nullptr);
  ASSERT_NE(library->PropsScriptTarget(), nullptr);
  EXPECT_EQ(OnlineScriptTarget(), library->PropsScriptTarget());
  w_->SwitchPage(TfrmMain::pgEdit);
  Idle();
  EXPECT_EQ(OnlineScriptTarget(), panel);
  w_->SwitchPage(TfrmMain::pgRestructure);
  Idle();
  EXPECT_EQ(OnlineScriptTarget(), library->PropsScriptTarget());
  w_->SwitchPage(TfrmMain::pgEdit);
  Idle();
  EXPECT_EQ(OnlineScriptTarget(), panel);
}

}  // namespace
}  // namespace zeb
