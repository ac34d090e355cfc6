/*
 * Builds a tar archive in memory and has the system's gzip compress it by way of a temporary file
 * in the scratch directory. Each member becomes one 512-byte header, followed for files by the
 * content padded to whole blocks. Names and link targets are checked for length only, so a test
 * can store paths that point anywhere.
 */
#include "tar_gz.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "sandbox.h"

namespace update_test {
namespace {

/// `value` in octal, zero-padded to width - 1 digits and a NUL.
void put_octal(char* field, std::size_t width, unsigned long long value) {
  field[width - 1] = '\0';
  // Fills from the last digit backwards: width 8 and 0644 give "0000644" and the NUL. Digits that
  // do not fit are dropped.
  for (std::size_t i = width - 1; i-- > 0; value >>= 3)
    field[i] = static_cast<char>('0' + (value & 7));
}

std::string header(const TarMember& member) {
  char block[512] = {};
  // The name and link fields hold 100 bytes each; stopping at 99 leaves a NUL from the zeroed
  // block.
  if (member.name.size() > 99 ||
      (member.type != TarMember::Type::File && member.data.size() > 99)) {
    throw std::runtime_error("name too long for the test archive");
  }
  std::memcpy(block, member.name.data(), member.name.size());
  put_octal(block + 100, 8, member.mode);
  put_octal(block + 108, 8, 0);
  put_octal(block + 116, 8, 0);
  // A link's target lives in the header, so its size must be 0 or a reader would take the next
  // header for content.
  put_octal(block + 124, 12, member.type == TarMember::Type::File ? member.data.size() : 0);
  put_octal(block + 136, 12, 1700000000);
  switch (member.type) {
    case TarMember::Type::File:
      block[156] = '0';
      break;
    case TarMember::Type::Directory:
      block[156] = '5';
      break;
    case TarMember::Type::Symlink:
      block[156] = '2';
      std::memcpy(block + 157, member.data.data(), member.data.size());
      break;
    case TarMember::Type::Hardlink:
      block[156] = '1';
      std::memcpy(block + 157, member.data.data(), member.data.size());
      break;
  }
  std::memcpy(block + 257, "ustar", 6);
  std::memcpy(block + 263, "00", 2);
  // The checksum is defined over the header with its own field read as spaces, so this comes after
  // all other fields are set.
  std::memset(block + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char byte : block) sum += byte;
  // Width 7 writes six digits and a NUL, leaving the field's eighth byte a space. The largest
  // possible sum, 512 * 255, still fits in six octal digits.
  put_octal(block + 148, 7, sum);
  return std::string(block, sizeof block);
}

}  // namespace

TarMember file_member(std::string name, std::string content, unsigned mode) {
  return {std::move(name), TarMember::Type::File, std::move(content), mode};
}

TarMember directory_member(std::string name) {
  return {std::move(name), TarMember::Type::Directory, "", 0755};
}

TarMember symlink_member(std::string name, std::string target) {
  return {std::move(name), TarMember::Type::Symlink, std::move(target), 0777};
}

std::string tar_gz(const std::vector<TarMember>& members, const std::string& scratch_dir) {
  std::string tar;
  for (const TarMember& member : members) {
    tar += header(member);
    if (member.type == TarMember::Type::File) {
      tar += member.data;
      // 5 bytes of content get 507 zeros; the outer modulo makes it none, not 512, when the
      // content already fills its blocks.
      tar.append((512 - member.data.size() % 512) % 512, '\0');
    }
  }
  // Two zero blocks mark the end of a tar archive.
  tar.append(1024, '\0');
  const std::string plain = scratch_dir + "/archive.tar";
  write_file(plain, tar);
  // With -n the gzip header carries no file name or time, so equal members give equal bytes.
  test_support::CommandResult packed = run_command({"gzip", "-n", "-c", plain});
  if (!packed) throw std::runtime_error("gzip");
  std::remove(plain.c_str());
  return std::move(packed.out);
}

}  // namespace update_test
