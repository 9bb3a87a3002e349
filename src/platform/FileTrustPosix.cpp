/*
 * Tells whether someone besides the user and root could alter a file, by checking owner and mode
 * of the file and of each folder above it. WhyOthersMayChange walks the absolute path as given and
 * then, if links lead elsewhere, the resolved one. The first finding ends the search and comes
 * back as a full sentence.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/FileTrust.h"
#include "platform/Paths.h"

namespace zvk {
namespace {

namespace fs = std::filesystem;

// The mask drops the file type and keeps the permission and special bits: 0100664 becomes "0664".
std::string Mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode) & 07777u);
  return text;
}

// Why others may change `path`, the file itself or a folder on its way; empty when they may not.
std::string WhyOthersMayChangeOne(const fs::path& path, const fs::path& file,
                                  const std::string& what, const std::string& harmDone) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return "";  // a missing file is reported by its reader
  const bool folder = path != file;
  const std::string subject =
      what + " " + PathText(file) + (folder ? " lies in " + PathText(path) + ", which" : "");
  const std::string harm = ", " + harmDone;
  // An owner can change the mode at will, so a foreign owner counts whatever the write bits say.
  if (info.st_uid != getuid() && info.st_uid != 0) {
    return subject + " belongs to another user (uid " + std::to_string(info.st_uid) + ")" + harm +
           ".";
  }
  // Group write counts as others: 0664 is reported, 0644 is not.
  const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  // The sticky bit excuses folders only: a folder with mode 1777 passes, one with 0777 does not.
  const bool sticky = folder && (info.st_mode & S_ISVTX) != 0;
  if (othersWrite && !sticky) {
    return subject + " can be changed by others (mode " + Mode(info.st_mode) + ")" + harm +
           "; make it writable by its owner only (chmod go-w " + PathText(path) + ").";
  }
  return "";
}

std::string WhyOthersMayChangeAlong(const fs::path& file, const std::string& what,
                                    const std::string& harm) {
  for (fs::path path = file;; path = path.parent_path()) {
    if (std::string why = WhyOthersMayChangeOne(path, file, what, harm); !why.empty()) return why;
    // The root's parent is the root itself, so the loop must end here, after the root has been
    // checked.
    if (path == path.root_path() || path.empty()) return "";
  }
}

}  // namespace

std::string WhyOthersMayChange(const fs::path& file, const std::string& what,
                               const std::string& harm) {
  std::error_code error;
  const fs::path absolute = fs::absolute(file, error);
  if (error) return "";
  if (std::string why = WhyOthersMayChangeAlong(absolute, what, harm); !why.empty()) return why;
  // Where a link leads counts as well as where it stands.
  const fs::path real = fs::canonical(absolute, error);
  // A file that does not exist has no canonical path; the first walk's answer then stands.
  return error || real == absolute ? "" : WhyOthersMayChangeAlong(real, what, harm);
}

}  // namespace zvk
