/*
 * Checks how folder access is judged. internal::GrantsOthers gets descriptors parsed from SDDL
 * text by Descriptor. It must say whether anyone other than administrators, the system and the
 * kInstaller SID holds any of the given rights, judging both the owner and the access list.
 * GetFolderGuard and IsInAdministratorsOnlyPlace then run on a real folder that grants modify to
 * authenticated users, reached both directly and through a link when one can be made.
 */
#include "base/files/folder_access.h"

#include <sddl.h>

#include <vector>

#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "tests/support/scoped_temp_folder.h"
#include "tests/support/unix_link.h"

namespace base {
namespace {

// Used as the owner, and as the only grantee, in cases expected to count as nobody else.
constexpr wchar_t kInstaller[] =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// A descriptor from its text form; null when the text is not one.
win::ScopedLocalMemory Descriptor(const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // FALSE on failure; freed with LocalFree.
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return win::ScopedLocalMemory();
  }
  // The returned object owns the buffer the call allocated, so each descriptor is freed when its
  // holder leaves scope.
  return win::ScopedLocalMemory(descriptor);
}

TEST(FolderAccessTest, TellsWhoElseMayChangeAFolderFromItsDescriptor) {
  // Rights as Windows gives them: 0x1200a9 read and run, 0x1301bf modify, 0x4 add a folder.
  struct Case {
    const char* name;
    std::wstring sddl;
    ACCESS_MASK rights;
    bool others;
  };
  // A protected list with object and container inheritance: full access for the system and
  // administrators, read and run for users. Each case puts an owner in front of it.
  const std::wstring kProgramFiles = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
  const Case cases[] = {
      {"administrators and the system, users read", L"O:BA" + kProgramFiles,
       internal::kChangeContentRights, false},
      {"owned by the installer service", std::wstring(L"O:") + kInstaller + kProgramFiles,
       internal::kChangeContentRights, false},
      {"full rights for the installer service",
       std::wstring(L"O:SYD:P(A;;FA;;;") + kInstaller + L")", internal::kChangeContentRights,
       false},
      {"owned by a user", L"O:S-1-5-21-1-2-3-1001" + kProgramFiles,
       internal::kChangeContentRights, true},
      {"no owner", kProgramFiles, internal::kChangeContentRights, true},
      {"authenticated users may modify",
       L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;AU)", internal::kChangeContentRights, true},
      {"users may add a folder", L"O:BAD:(A;;FA;;;BA)(A;;0x4;;;BU)",
       internal::kChangeContentRights, true},
      {"users may add a folder, which replaces nothing", L"O:BAD:(A;;FA;;;BA)(A;;0x4;;;BU)",
       internal::kReplaceChildRights, false},
      {"users may delete what it holds", L"O:BAD:(A;;FA;;;BA)(A;;0x40;;;BU)",
       internal::kReplaceChildRights, true},
      {"everyone has generic write", L"O:BAD:(A;;GW;;;WD)", internal::kChangeContentRights,
       true},
      {"modify for users, but only inherited below", L"O:BAD:(A;;FA;;;BA)(A;OICIIO;0x1301bf;;;BU)",
       internal::kChangeContentRights, false},
      {"a deny entry alone", L"O:BAD:(D;;FA;;;WD)(A;;FA;;;BA)", internal::kChangeContentRights,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const win::ScopedLocalMemory descriptor = Descriptor(c.sddl);
    ASSERT_TRUE(descriptor.is_valid());
    // An owner who is a user, or no owner at all, counts as someone else, and so does any entry
    // granting a bit of the mask. Inherit-only (IO) entries and deny entries grant nothing here.
    EXPECT_EQ(internal::GrantsOthers(descriptor.get(), c.rights), c.others);
  }

  // No list at all lets everyone do everything.
  const win::ScopedLocalMemory owner = Descriptor(L"O:BA");
  ASSERT_TRUE(owner.is_valid());
  PSID admins = nullptr;
  BOOL defaulted = FALSE;
  // The administrators SID is borrowed from the parsed descriptor, so `owner` must outlive
  // open_to_all, which only points to it.
  ASSERT_TRUE(::GetSecurityDescriptorOwner(owner.get(), &admins, &defaulted));
  SECURITY_DESCRIPTOR open_to_all;
  ASSERT_TRUE(::InitializeSecurityDescriptor(&open_to_all, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(::SetSecurityDescriptorOwner(&open_to_all, admins, FALSE));
  // A list that is present but null, which Windows reads as full access for everyone.
  ASSERT_TRUE(::SetSecurityDescriptorDacl(&open_to_all, TRUE, nullptr, FALSE));
  EXPECT_TRUE(internal::GrantsOthers(&open_to_all, internal::kChangeContentRights));
}

TEST(FolderAccessTest, AFolderTheUserMayChangeOrALinkIsNotGuarded) {
  test_support::ScopedTempFolder temp(L"folder_access");
  ASSERT_TRUE(temp.ok());
  const FilePath open = temp.path().Append(L"open");
  const win::ScopedLocalMemory modify =
      Descriptor(L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1301bf;;;AU)");
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), modify.get(), FALSE};
  ASSERT_TRUE(::CreateDirectoryW(open.value().c_str(), &attributes));
  const test_support::ScopedUnixLink link(temp.path().Append(L"link"), open);
  std::vector<FilePath> folders = {open};
  if (link.ok()) folders.push_back(link.path());

  for (const FilePath& folder : folders) {
    SCOPED_TRACE(folder.value());
    // Seeded with the opposite answer so the test can see that GetFolderGuard wrote its result.
    FolderGuard guard = FolderGuard::kAdministratorsOnly;
    EXPECT_EQ(GetFolderGuard(folder, &guard), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(guard, FolderGuard::kOthersMayChange);
    // A file in a folder that others may change is not in an administrators-only place, whether
    // reached directly or through the link.
    EXPECT_FALSE(IsInAdministratorsOnlyPlace(folder.Append(L"file.txt")));
  }
  FolderGuard guard = FolderGuard::kAdministratorsOnly;
  EXPECT_EQ(GetFolderGuard(temp.path().Append(L"missing"), &guard),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A failed lookup still sets the guard, and sets it to the answer that trusts the folder less.
  EXPECT_EQ(guard, FolderGuard::kOthersMayChange);
}

}  // namespace
}  // namespace base
