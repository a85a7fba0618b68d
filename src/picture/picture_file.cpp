#include "picture/picture_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "picture/picture_state.h"

namespace {

constexpr size_t kNameLength = 79;  // characters of a typed name that name the file
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kNoHandle = 4;
constexpr int kAccessDenied = 5;
constexpr int kShortRead = 100;
constexpr int kShortWrite = 101;
constexpr int kWriteProtected = 150;
constexpr int kWriteFault = 160;
constexpr int kReadFault = 161;

// The number the failure report gives a failed file operation: that of the PC's disk operating
// system for the failures it knows; any other system error keeps its own number.
int FileError(int system_error, bool writing) {
  switch (system_error) {
    case ENOENT:
      return writing ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kNoHandle;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
      return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kShortWrite;
    case EROFS:
      return kWriteProtected;
    case EIO:
      return writing ? kWriteFault : kReadFault;
    default:
      return system_error;
  }
}

std::string FileNameOf(std::string_view name) {
  return std::string(name.substr(0, std::min(name.size(), kNameLength)));
}

// Reads up to `size` bytes; the count read, or -1 with errno set.
ssize_t ReadFully(int fd, uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd, data + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// Writes all `size` bytes; false with PendingIoError set otherwise (101 for a full disk).
bool WriteFully(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t put = write(fd, data + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      PendingIoError = put == 0 ? kShortWrite : FileError(errno, true);
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

// A header the pixel store can hold: its rows, its size and its texts within their slots.
bool FitsStore(const PictureHeader& header) {
  return header.RowsDone >= 0 && header.RowsDone <= kStoreRows && header.HdrMaxCol >= 0 &&
         header.HdrMaxCol < kRowBytes && header.HdrMaxRow >= 0 && header.HdrMaxRow < kStoreRows;
}

// Ends the run with the failure report for a read of `got` bytes where `wanted` were due.
void CheckRead(ssize_t got, size_t wanted, int fd) {
  if (got == static_cast<ssize_t>(wanted)) return;
  PendingIoError = got < 0 ? FileError(errno, false) : kShortRead;
  close(fd);
  CheckIo();
}

// The file a save finally replaces: a symbolic link is followed, so the link stays a link.
std::string SaveTarget(const std::string& name) {
  struct stat link_info;
  if (lstat(name.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
    if (char* resolved = realpath(name.c_str(), nullptr)) {
      std::string target = resolved;
      std::free(resolved);
      return target;
    }
  }
  return name;
}

// Gives the new file the permissions and owner of the file it replaces, else the usual
// permissions of a new file. False with PendingIoError set when the permissions cannot be set.
bool TakeOverAttributes(int fd, const struct stat* replaced) {
  mode_t mode;
  if (replaced != nullptr) {
    mode = replaced->st_mode & 07777;
    // Only a privileged process may give the file to the old owner; else it stays the saver's.
    if (fchown(fd, replaced->st_uid, replaced->st_gid) != 0) errno = 0;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd, mode) == 0) return true;
  PendingIoError = FileError(errno, true);
  return false;
}

// Writes the header and rows 0..RowsDone - 1; false with PendingIoError set on a failure.
bool WritePicture(int fd) {
  const HeaderRecord header = PackHeader(Picture.Header);
  bool written = WriteFully(fd, header.data(), header.size());
  const int rows = std::clamp<int>(Picture.Header.RowsDone, 0, kStoreRows);
  for (int r = 0; written && r < rows; ++r) {
    written = WriteFully(fd, Picture.Rows[r].data(), Picture.Rows[r].size());
  }
  return written;
}

// Holds back, on this thread, the signals that end a run from outside, until released.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, &previous_);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  ~SignalsHeld() { Release(); }
  void Release() {
    if (!released_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    released_ = true;
  }

 private:
  sigset_t previous_;
  bool released_ = false;
};

// Gives the complete unnamed file `fd` a fresh name beginning with `prefix`, kept in
// `temporary`; false with PendingIoError set (and `temporary` empty) when it cannot.
bool NameCompleteFile(int fd, const std::string& prefix, std::string& temporary) {
  const std::string descriptor = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = prefix + std::to_string(getpid()) + "-" + std::to_string(attempt);
    if (linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return true;
    }
    if (errno != EEXIST) break;
  }
  PendingIoError = FileError(errno, true);
  temporary.clear();
  return false;
}

}  // namespace

bool LoadPictureFile(std::string_view name) {
  const std::string file = FileNameOf(name);
  if (file.empty()) return false;
  // Opened without waiting, so that a pipe with no writer cannot hold the dialogue up; only a
  // regular file is a picture file.
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    PendingIoError = FileError(errno, false);
  } else {
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      PendingIoError = kAccessDenied;
      close(fd);
    }
  }
  if (TakeIoError() != 0) return false;

  HeaderRecord record;
  CheckRead(ReadFully(fd, record.data(), record.size()), record.size(), fd);
  PictureHeader header;
  if (!UnpackHeader(record, header) || !FitsStore(header)) {
    close(fd);
    return false;
  }
  std::vector<PixelRow> rows(static_cast<size_t>(header.RowsDone));
  for (PixelRow& row : rows) CheckRead(ReadFully(fd, row.data(), row.size()), row.size(), fd);
  close(fd);

  Picture.Header = header;
  std::copy(rows.begin(), rows.end(), Picture.Rows.begin());
  return true;
}

void SavePictureFile(std::string_view name) {
  const std::string file = FileNameOf(name);
  if (file.empty()) {
    PendingIoError = kFileNotFound;
    CheckIo();
  }
  const std::string target = SaveTarget(file);
  struct stat info;
  const bool exists = stat(target.c_str(), &info) == 0;
  if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    PendingIoError = FileError(errno, true);
    CheckIo();
  }
  if (exists && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    // A device or a pipe cannot be replaced; the picture goes straight into it.
    const int fd = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) PendingIoError = FileError(errno, true);
    if (fd >= 0) {
      WritePicture(fd);
      close(fd);
    }
    CheckIo();
    return;
  }

  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string prefix =
      (slash == std::string::npos ? std::string() : folder) + ".cardioid-save-";
  // Where the file system allows, the new file has no name until it is complete, so a run
  // ended at any moment (a signal, a crash) leaves no half-written file behind.
  int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool unnamed = fd >= 0;
  std::string temporary;
  if (!unnamed) {
    temporary = prefix + "XXXXXX";
    fd = mkostemp(temporary.data(), O_CLOEXEC);
  }
  if (fd < 0) {
    PendingIoError = FileError(errno, true);
    CheckIo();
  }
  bool written = TakeOverAttributes(fd, exists ? &info : nullptr) && WritePicture(fd);
  if (written && fsync(fd) != 0) {
    PendingIoError = FileError(errno, true);
    written = false;
  }
  // From the moment the file has a name until it has replaced the target, the signals that end
  // a run wait, so that no named copy is left behind.
  SignalsHeld held;
  if (written && unnamed) written = NameCompleteFile(fd, prefix, temporary);
  if (close(fd) != 0 && written) {
    PendingIoError = FileError(errno, true);
    written = false;
  }
  if (written && rename(temporary.c_str(), target.c_str()) != 0) {
    PendingIoError = FileError(errno, true);
    written = false;
  }
  if (!written && !temporary.empty()) unlink(temporary.c_str());
  held.Release();
  CheckIo();
}
