// What a workbook that is no readable archive is held as: its real cause, for the person to act on.
#include "project/ods_archive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ods_zip.h"
#include "project/ods.h"
#include "project/ods_rewrite.h"
#include "project/workbook.h"
#include "soffice.h"
#include "testsupport/peer_skip.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace nv::project;
using nv::test::make_zip;
using nv::test::read_file;
using nv::test::TempDir;
using nv::test::write_file;

constexpr const char* kManifestHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<m:manifest xmlns:m=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" m:version=\"1.3\">"
    "<m:file-entry m:full-path=\"/\" m:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>";

std::string encrypted_entry(const char* member) {
    return std::string("<m:file-entry m:full-path=\"") + member +
           "\" m:media-type=\"text/xml\" m:size=\"1952\"><m:encryption-data m:checksum-type=\"sha256-1k\" "
           "m:checksum=\"x\"><m:algorithm m:algorithm-name=\"aes256-cbc\"/></m:encryption-data></m:file-entry>";
}

std::string workbook_with_manifest(const std::string& entries, std::string content) {
    return make_zip({{"mimetype", std::string(ods::kMimetype)},
                     {"content.xml", std::move(content)},
                     {"META-INF/manifest.xml", kManifestHead + entries + "</m:manifest>"}});
}

// The cause read_project gives `bytes` as project.ods, and that the rewrite of an archive refuses
// it with the same cause (no bytes at all are a new workbook to it).
std::string held_cause(const std::string& bytes) {
    TempDir dir;
    const fs::path path = dir / "project.ods";
    write_file(path, bytes);
    const std::string cause = read_project(path, 25).unreadable;
    EXPECT_EQ(read_file(path), bytes);
    if (bytes.empty()) return cause;
    const auto rewritten = ods::rewrite_workbook(bytes, {});
    EXPECT_FALSE(rewritten.has_value());
    if (!rewritten) {
        EXPECT_EQ(rewritten.error().message, cause);
    }
    return cause;
}

TEST(OdsArchive, AnEmptyOrPasswordProtectedFileIsNamedForWhatItIs) {
    const struct {
        const char* name;
        std::string bytes;
        std::string cause;
    } cases[] = {
        {"zero bytes", "", "empty file"},
        {"content.xml encrypted", workbook_with_manifest(encrypted_entry("content.xml"), "\x93\x11\xfe binary"),
         "password-protected"},
        {"encrypted after other members",
         workbook_with_manifest(encrypted_entry("meta.xml") + encrypted_entry("content.xml"), "\x01\x02"),
         "password-protected"},
    };
    for (const auto& c : cases) EXPECT_EQ(held_cause(c.bytes), c.cause) << c.name;

    // Another member encrypted, or a manifest that is no XML: content.xml is read as it is.
    for (const auto& manifest : {encrypted_entry("meta.xml"), std::string("<m:file-entry")}) {
        const std::string bytes =
            workbook_with_manifest(manifest,
                                   "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"urn:oasis:names:tc:"
                                   "opendocument:xmlns:office:1.0\"><office:body><office:spreadsheet/></office:body>"
                                   "</office:document-content>");
        EXPECT_TRUE(ods::read_workbook(bytes).has_value()) << manifest;
    }
}

// A workbook LibreOffice saved with a password.
TEST(OdsArchive, LibreOfficesPasswordProtectedWorkbookIsHeldAsSuch) {
    if (nv::test::find_soffice().empty()) NV_SKIP_WITHOUT_PEER() << "LibreOffice (soffice) is not installed";
    TempDir dir;
    const fs::path made = dir / "locked.ods";
    const std::string command = std::string("/usr/bin/python3 '") + NV_PROJECT_FIXTURES +
                                "/../../shell/password_workbook.py' '" + made.string() + "' > '" +
                                (dir / "uno.txt").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << read_file(dir / "uno.txt");
    EXPECT_EQ(held_cause(read_file(made)), "password-protected");
}

}  // namespace
