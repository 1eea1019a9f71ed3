#include "base/win/unelevated_user.h"

#include <string>

#include "gtest/gtest.h"

namespace base::win {
namespace {

bool ThreadHasToken(TOKEN_ELEVATION_TYPE* elevation) {
  ScopedHandle token;
  // FALSE with ERROR_NO_TOKEN while the thread acts as the process.
  if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, token.receive())) return false;
  DWORD size = 0;
  return ::GetTokenInformation(token.get(), TokenElevationType, elevation, sizeof(*elevation), &size);
}

// Where the system offers the user's own token the thread takes it, and the scope always
// ends with the thread acting as the process again; where it does not, the reason is told.
TEST(UnelevatedUserTest, ActsAsTheUserOnlyWithinTheScope) {
  ScopedHandle token;
  std::string how;
  const DWORD error = GetUnelevatedUserToken(&token, &how);
  EXPECT_FALSE(how.empty());
  EXPECT_EQ(error == ERROR_SUCCESS, token.is_valid());
  std::printf("unelevated token: %s (error %lu)\n", how.c_str(), error);

  TOKEN_ELEVATION_TYPE elevation = TokenElevationTypeDefault;
  {
    ScopedUnelevatedUser user("test");
    EXPECT_EQ(error == ERROR_SUCCESS, user.active());
    if (user.active()) {
      ASSERT_TRUE(ThreadHasToken(&elevation));
      EXPECT_NE(TokenElevationTypeFull, elevation);
      user.Suspend();
      EXPECT_FALSE(ThreadHasToken(&elevation));
      user.Resume();
      EXPECT_TRUE(ThreadHasToken(&elevation));
    } else {
      EXPECT_FALSE(ThreadHasToken(&elevation));
    }
  }
  EXPECT_FALSE(ThreadHasToken(&elevation));
}

}  // namespace
}  // namespace base::win
