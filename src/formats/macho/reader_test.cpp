/*
 * Tests the reader from end to end: each file is built in memory with the test support, written to
 * a scratch folder and read back through read. Most checks compare the result as "key=value"
 * lines, so they pin the order of the entries as well as their values; one test compares whole
 * records with labels and groups. The cases run from a full signed program through universal
 * files, refused files, architectures and byte orders to the rules for single commands and for
 * signatures.
 */
#include "formats/macho/reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/macho/macho_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::macho_metadata {
namespace {

namespace t = testing;

// The entries as "key=value" lines, or "none".
std::string listed(const std::string& bytes) {
  file_io::ScratchFolder folder;
  auto read = macho_metadata::read(folder.write("tool", bytes));
  // Sets a refused file apart from one that was read, which has at least its architectures and
  // file type listed.
  if (!read) return "none";
  std::string out;
  for (const auto& e : *read) out += e.key + "=" + e.value + "\n";
  return out;
}

std::string plist(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + std::string(body) + "</plist>";
}

// Puts each kind of entry from commands and signature into one file, so a change in their order or
// format shows up here.
TEST(MachoMetadata, ThinExecutableListsCommandsInOrderThenItsSignature) {
  t::Image image;
  image.commands = {
      t::uuid(std::string_view("\x01\x23\x45\x67\x89\xab\xcd\xef\x00\x11\x22\x33\x44\x55\x66\x77", 16)),
      t::build_version(1, t::version(13, 0, 0), t::version(14, 2, 1)),
      t::source_version(1200, 3, 0, 0, 0),
      t::library(0x0C, "/usr/lib/libSystem.B.dylib", t::version(1319, 0, 0)),
      t::library(0x80000018, "/usr/lib/libz.1.dylib", t::version(1, 2, 12)),
      t::library(0x8000001F, "@rpath/Inner.framework/Inner", t::version(2, 0, 0)),
      t::run_path("@executable_path/../Frameworks"),
      t::run_path("@loader_path"),
  };
  t::Signature signature;
  // This flag is what the expected "hardenedRuntime=On" comes from; with flags of 0 or 0x2 the
  // other tests expect "Off".
  signature.flags = 0x10000;
  signature.team = "ABCDE12345";
  // A wrapper with content, together with flags that lack 0x2, is reported as "Certificate".
  signature.wrapper = std::string(40, 'c');
  // One entitlement for each kind of value. The real 2.0 is expected as 2 without a fraction, and
  // the eight base64 characters with two of padding as 4 bytes of data.
  signature.entitlements =
      plist("<dict><key>com.example.sandbox</key><true/><key>groups</key><array><string>a</string><string>b</string>"
            "</array><key>empty</key><dict/><key>count</key><integer>-2</integer><key>ratio</key><real>2.0</real>"
            "<key>half</key><real>0.5</real><key>when</key><date>2024-01-02T03:04:05Z</date>"
            "<key>blob</key><data>AAECAw==</data><key>nested</key><dict><key>k</key><string>v</string></dict></dict>");
  image.signature = t::signature_bytes(signature);
  // The two run paths come out as a single entry, joined in file order, and the source version
  // 1200.3.0.0.0 loses its trailing zeros.
  EXPECT_EQ(listed(t::image(image)),
            "macho.architectures=arm64\n"
            "macho.fileType=Program\n"
            "macho.uuid=01234567-89AB-CDEF-0011-223344556677\n"
            "macho.minimumSystem=macOS 13.0\n"
            "macho.sdk=macOS 14.2.1\n"
            "macho.sourceVersion=1200.3\n"
            "macho.library./usr/lib/libSystem.B.dylib=1319.0\n"
            "macho.library./usr/lib/libz.1.dylib=1.2.12, linked weakly\n"
            "macho.library.@rpath/Inner.framework/Inner=2.0, re-exported\n"
            "macho.runPaths=@executable_path/../Frameworks, @loader_path\n"
            "macho.signature=Certificate\n"
            "macho.identifier=com.example.tool\n"
            "macho.team=ABCDE12345\n"
            "macho.hardenedRuntime=On\n"
            "macho.entitlement.com.example.sandbox=true\n"
            "macho.entitlement.groups=[\"a\", \"b\"]\n"
            "macho.entitlement.empty={}\n"
            "macho.entitlement.count=-2\n"
            "macho.entitlement.ratio=2\n"
            "macho.entitlement.half=0.5\n"
            "macho.entitlement.when=2024-01-02T03:04:05Z\n"
            "macho.entitlement.blob=4 bytes of data\n"
            "macho.entitlement.nested={k: \"v\"}\n");
}

// The only test that looks at labels and groups: a library's label is its name, and an
// entitlement's label is its bare key.
TEST(MachoMetadata, EntriesCarryLabelsAndGroups) {
  t::Image image;
  image.commands = {t::library(0x0C, "/usr/lib/libc.dylib", t::version(1, 0, 0))};
  // No wrapper and flags of 0, hence "Ad hoc" and a hardened runtime that is "Off".
  t::Signature signature;
  signature.entitlements = plist("<dict><key>get-task-allow</key><false/></dict>");
  image.signature = t::signature_bytes(signature);
  file_io::ScratchFolder folder;
  auto read = macho_metadata::read(folder.write("tool", t::image(image)));
  ASSERT_TRUE(read);
  const std::vector<domain::MetadataEntry> expected{
      {"macho.architectures", "Architectures", "arm64", "Executable"},
      {"macho.fileType", "File type", "Program", "Executable"},
      {"macho.library./usr/lib/libc.dylib", "/usr/lib/libc.dylib", "1.0", "Linked libraries"},
      {"macho.signature", "Signature", "Ad hoc", "Executable"},
      {"macho.identifier", "Signing identifier", "com.example.tool", "Executable"},
      {"macho.hardenedRuntime", "Hardened runtime", "Off", "Executable"},
      {"macho.entitlement.get-task-allow", "get-task-allow", "false", "Entitlements"},
  };
  EXPECT_EQ(*read, expected);
}

// The arm64 slice stands second, so a reader that just took the first one would show the Intel
// install name.
TEST(MachoMetadata, UniversalFilesDescribeTheirArm64Slice) {
  t::Image intel;
  intel.cpu_type = CPU_X86_64;
  intel.cpu_subtype = 3;
  intel.file_type = 6;
  intel.commands = {t::install_name("/usr/lib/libintel.dylib")};
  t::Image arm;
  arm.cpu_subtype = 0x80000002;  // arm64e with capability bits
  arm.file_type = 6;
  arm.commands = {t::install_name("/usr/lib/libarm.dylib")};
  const std::string expected =
      "macho.architectures=x86_64, arm64e\n"
      "macho.described=arm64e\n"
      "macho.fileType=Dynamic library\n"
      "macho.installName=/usr/lib/libarm.dylib\n"
      "macho.signature=Not signed\n";
  EXPECT_EQ(listed(t::universal({intel, arm})), expected);
  // The 64-bit table has 32-byte entries with wide offsets instead of 20-byte ones, and must give
  // the same list.
  EXPECT_EQ(listed(t::universal({intel, arm}, true)), expected);
  // Without an arm64 slice the first one is described.
  EXPECT_EQ(listed(t::universal({intel})), "macho.architectures=x86_64\nmacho.fileType=Dynamic library\n"
                                           "macho.installName=/usr/lib/libintel.dylib\nmacho.signature=Not signed\n");
}

TEST(MachoMetadata, FilesThatAreNoneOrWhoseHeadersFailGiveNoList) {
  t::Image unknown_cpu;
  // Refused in a universal table, although a thin image with this CPU type is read and listed as
  // "CPU 14".
  unknown_cpu.cpu_type = 14;
  std::string seventeen = t::universal({t::Image{}});
  // Byte 7 is the lowest byte of the big-endian count at 4 to 7, so the count becomes 17, one over
  // the limit.
  seventeen[7] = 17;
  std::string none = t::universal({t::Image{}});
  none[7] = 0;
  std::string beyond = t::universal({t::Image{}});
  // The only table entry starts at byte 8 and its offset field at 16, so 0x00001000 turns into
  // 0x7F001000.
  beyond[16] = 0x7F;  // the slice offset past the end of the file
  t::Image long_commands;
  long_commands.commands = {t::run_path("/a")};
  std::string cut = t::image(long_commands);
  // The header still announces 16 bytes of commands after its own 32, but only 44 of the 48 bytes
  // are left.
  cut.resize(cut.size() - 4);
  // The cases stop at different steps: the first two lack the 8 bytes of head, the 21-byte script
  // and the 20-byte image lack a full 28-byte header, and the others fail on the table or on the
  // commands.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"empty", ""},
      {"short", "\xcf\xfa\xed"},
      {"text", "#!/bin/sh\necho hello\n"},
      {"CPU 14 in a universal table", t::universal({t::Image{}, unknown_cpu})},
      {"17 architectures", seventeen},
      {"0 architectures", none},
      {"slice beyond the end", beyond},
      {"header cut short", t::image(t::Image{}).substr(0, 20)},
      {"commands cut short", cut},
  };
  for (const auto& [name, bytes] : cases) EXPECT_EQ(listed(bytes), "none") << name;
  file_io::ScratchFolder folder;
  // A folder exists but is no regular file; the missing path already fails at stat.
  EXPECT_FALSE(macho_metadata::read(folder.path()));
  EXPECT_FALSE(macho_metadata::read(folder / "missing"));
}

TEST(MachoMetadata, ArchitecturesAndByteOrders) {
  t::Image unknown;
  unknown.cpu_type = 14;
  unknown.file_type = 99;
  EXPECT_EQ(listed(t::image(unknown)), "macho.architectures=CPU 14\nmacho.fileType=Other\nmacho.signature=Not signed\n");
  t::Image old;
  old.cpu_type = CPU_POWERPC;
  // A 28-byte header in big-endian order. The commands below are built with `false` as well,
  // because image does not convert them.
  old.wide = false;
  old.little = false;
  old.file_type = 8;
  // The minimum 10.4.0 is shown as 10.4, while the SDK keeps its third part, 10.4.11.
  old.commands = {t::minimum(0x24, t::version(10, 4, 0), t::version(10, 4, 11), false),
                  t::run_path("/Library", false)};
  EXPECT_EQ(listed(t::image(old)), "macho.architectures=ppc\nmacho.fileType=Plug-in bundle\n"
                                   "macho.minimumSystem=macOS 10.4\nmacho.sdk=macOS 10.4.11\n"
                                   "macho.runPaths=/Library\nmacho.signature=Not signed\n");
  // CPU type, subtype and expected name. They include subtypes without a name of their own (12
  // with 6 is plain "arm"), capability bits that must be ignored, and the largest number, which
  // has to print unsigned.
  const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>> names{
      {7, 3, "i386"},          {12, 9, "armv7"},      {12, 11, "armv7s"},         {12, 6, "arm"},
      {18, 0, "ppc"},          {CPU_X86_64, 8, "x86_64h"}, {CPU_X86_64, 3, "x86_64"}, {CPU_ARM64, 2, "arm64e"},
      {CPU_ARM64, 0x80000002, "arm64e"}, {CPU_ARM64, 1, "arm64"}, {CPU_POWERPC64, 0, "ppc64"},
      {CPU_ARM64_32, 1, "arm64_32"}, {0xFFFFFFFF, 0, "CPU 4294967295"}};
  for (const auto& [cpu, sub, name] : names) EXPECT_EQ(architecture(cpu, sub), name);
}

TEST(MachoMetadata, LoadCommandRules) {
  const auto commands_of = [](std::vector<std::string> commands) {
    t::Image image;
    image.commands = std::move(commands);
    std::string out = listed(t::image(image));
    const std::string head = "macho.architectures=arm64\nmacho.fileType=Program\n";
    // Cuts off the two lines each of these images starts with. If they are missing, the whole text
    // is returned, so the failed comparison shows what came instead.
    return out.starts_with(head) ? out.substr(head.size()) : out;
  };
  // A source version of zero gives no entry, and 7.0.0.0.0 below still keeps two parts.
  EXPECT_EQ(commands_of({t::source_version(0, 0, 0, 0, 0)}), "macho.signature=Not signed\n");
  EXPECT_EQ(commands_of({t::source_version(1, 2, 3, 4, 5)}), "macho.sourceVersion=1.2.3.4.5\nmacho.signature=Not signed\n");
  EXPECT_EQ(commands_of({t::source_version(7, 0, 0, 0, 0)}), "macho.sourceVersion=7.0\nmacho.signature=Not signed\n");
  // Each version command adds its own pair of entries, even with the same keys. Platform 6 is Mac
  // Catalyst, and 40 lies past the table of names.
  EXPECT_EQ(commands_of({t::minimum(0x25, t::version(17, 0, 0), t::version(17, 4, 0)),
                         t::build_version(6, t::version(13, 1, 0), t::version(14, 0, 0)),
                         t::build_version(40, t::version(1, 0, 0), t::version(1, 0, 0))}),
            "macho.minimumSystem=iOS 17.0\nmacho.sdk=iOS 17.4\n"
            "macho.minimumSystem=Mac Catalyst 13.1\nmacho.sdk=Mac Catalyst 14.0\n"
            "macho.minimumSystem=Other platform 1.0\nmacho.sdk=Other platform 1.0\n"
            "macho.signature=Not signed\n");
  // A text whose offset lies past the command gives nothing; invalid UTF-8 is replaced.
  std::string body;
  // The padded command is 16 bytes long, so an offset of 400 is far outside it. The run path after
  // it then starts the entry by itself.
  t::put32(body, 400, true);
  EXPECT_EQ(commands_of({t::command(0x8000001C, body), t::run_path("/caf\xe9")}),
            "macho.runPaths=/caf\xef\xbf\xbd\nmacho.signature=Not signed\n");
  // A command too short for its fields gives no entry; one of size below 8 ends the walk.
  std::string tiny;
  // Eight bytes that claim a size of 4. "/first" stays listed and "/after" is never reached, while
  // the short UUID before them is only skipped: it is 16 bytes long and 24 are needed.
  t::put32(tiny, 0x1B, true);
  t::put32(tiny, 4, true);
  EXPECT_EQ(commands_of({t::command(0x1B, "short"), t::install_name("/first"), tiny, t::install_name("/after")}),
            "macho.installName=/first\nmacho.signature=Not signed\n");
}

TEST(MachoMetadata, SignatureKindsAndTheirParts) {
  // Wraps the signature in an image with no other commands, so what is left after the head comes
  // from the signature alone.
  const auto signed_with = [](const t::Signature& signature) {
    t::Image image;
    image.signature = t::signature_bytes(signature);
    std::string out = listed(t::image(image));
    const std::string head = "macho.architectures=arm64\nmacho.fileType=Program\n";
    return out.starts_with(head) ? out.substr(head.size()) : out;
  };
  t::Signature ad_hoc;
  // The flag 0x2 makes the signature ad hoc even though a wrapper with content is present.
  ad_hoc.flags = 0x2;
  ad_hoc.wrapper = std::string(20, 'x');
  ad_hoc.team = "TEAM";
  EXPECT_EQ(signed_with(ad_hoc), "macho.signature=Ad hoc\nmacho.identifier=com.example.tool\nmacho.team=TEAM\n"
                                 "macho.hardenedRuntime=Off\n");
  t::Signature old = ad_hoc;
  // With this older directory version the team is left out although its bytes are there. The new
  // flags drop 0x2, so the same wrapper now counts as a certificate.
  old.directory_version = 0x20100;
  old.flags = 0x10000;
  EXPECT_EQ(signed_with(old), "macho.signature=Certificate\nmacho.identifier=com.example.tool\nmacho.hardenedRuntime=On\n");
  t::Signature empty_wrapper;
  // A wrapper blob that is present but has no content does not count as a certificate.
  empty_wrapper.wrapper = "";
  EXPECT_EQ(signed_with(empty_wrapper), "macho.signature=Ad hoc\nmacho.identifier=com.example.tool\nmacho.hardenedRuntime=Off\n");
  t::Signature alternate;
  // The directory sits under another index type than the usual 0, and its identifier is still
  // found.
  alternate.directory_type = 0x1000;
  alternate.identifier = "alt";
  EXPECT_EQ(signed_with(alternate), "macho.signature=Ad hoc\nmacho.identifier=alt\nmacho.hardenedRuntime=Off\n");
  t::Signature no_directory;
  // Without a directory there is no identifier, team or hardened runtime to list, only the kind of
  // signature.
  no_directory.directory_version.reset();
  no_directory.entitlements = "<plist><array/></plist>";  // not a dictionary: nothing
  EXPECT_EQ(signed_with(no_directory), "macho.signature=Ad hoc\n");
  t::Signature broken = no_directory;
  // The property list breaks off in the middle, which gives no entitlements but leaves the
  // signature entry in place.
  broken.entitlements = "<plist><dict><key>a</key>";
  EXPECT_EQ(signed_with(broken), "macho.signature=Ad hoc\n");

  t::Image unreadable;
  // The first four bytes differ in the last one from the 0xFADE0CC0 that signature_bytes writes,
  // so the kind is "Unreadable".
  unreadable.signature = std::string("\xfa\xde\x0c\xc1 and more");
  EXPECT_EQ(listed(t::image(unreadable)), "macho.architectures=arm64\nmacho.fileType=Program\nmacho.signature=Unreadable\n");
  // A signature that lies past the end of the file adds no signature entry at all.
  t::Image missing;
  missing.signature = t::signature_bytes(t::Signature{});
  std::string cut = t::image(missing);
  // The signature is the last part of the file, so the cut leaves header and commands whole while
  // the command still names the full size.
  cut.resize(cut.size() - 10);
  EXPECT_EQ(listed(cut), "macho.architectures=arm64\nmacho.fileType=Program\n");
}

}  // namespace
}  // namespace quorvel::comparison::macho_metadata
