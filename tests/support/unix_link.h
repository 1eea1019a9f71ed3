#ifndef TESTS_SUPPORT_UNIX_LINK_H_
#define TESTS_SUPPORT_UNIX_LINK_H_

#include "base/files/file_path.h"

namespace test_support {

// A symbolic link made from the Linux side, as a user's program could plant one: Wine
// shows a link to a folder as a folder with the reparse-point attribute, as Windows shows
// a junction. Both paths must lie inside the prefix; the link is removed (only the link,
// from the Linux side) at the end of the scope. Under Windows itself there is no Linux
// side, and ok() is false.
class ScopedUnixLink {
 public:
  ScopedUnixLink(const base::FilePath& link, const base::FilePath& target);
  ~ScopedUnixLink();
  ScopedUnixLink(const ScopedUnixLink&) = delete;
  ScopedUnixLink& operator=(const ScopedUnixLink&) = delete;

  bool ok() const { return ok_; }
  const base::FilePath& path() const { return link_; }

 private:
  base::FilePath link_;
  bool ok_ = false;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_UNIX_LINK_H_
