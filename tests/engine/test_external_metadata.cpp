// External metadata: metadata.json and metadata.xml with the descriptor folder, read into the
// relations, fields and formats that stand in for a database's system relations; the refusals and
// the confirmation question; names that are no plain text; and a load that fails or is declined
// leaving the structure on what it used before.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "SynthDb.h"
#include "TestDatabase.h"
#include "uHighestDBStructure.h"
#include "system/uMetadataXml.h"

using namespace tolvenik;
using namespace tolvenik::test;
using synth::SynthDb;

namespace {

namespace fs = std::filesystem;
// The expected message and question texts below break lines with CR LF, also on a platform whose
// own line end is a lone LF.
const std::string kTestCrLf = "\r\n";

// Missing parent folders are made first, so a test can name a file in a folder that does not exist
// yet. Empty text gives an empty file, which the "xml without root" case relies on.
void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  WriteWholeFile(file, std::vector<uint8_t>(text.begin(), text.end()));
}

// A descriptor file of `count` 12-byte descriptors (plus `extra` bytes), each byte its index.
void WriteDescriptors(const fs::path& folder, const std::string& name, size_t count, size_t extra = 0) {
  std::vector<uint8_t> bytes(count * kShortDescriptorSize + extra);
  // Descriptor i starts with byte 12 * i, so its first byte tells where it was cut from the file:
  // three descriptors start with 0, 12 and 24. The cast wraps after byte 255, so first bytes stay
  // distinct for the first 22 descriptors.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  fs::create_directories(folder);
  WriteWholeFile(folder / name, bytes);
}

// The same metadata in both forms: two relations, three fields of 130 (listed out of order), one
// of 131.
const std::string kJson = R"({
  "class": "metadata", "Ver": "2.1", "Path": "C:\\db\\x.fdb", "CharSet": "WIN1252", "SQLDialect": "3",
  "PageSize": 4096, "ODSMajor": 11, "ODSMinor": 2,
  "Relations": [ {"RelID": 130, "RName": "CUSTOMER", "RBlobBF": 40, "RDataBF": 7},
                 {"RelID": 131, "RName": "ORDERS"} ],
  "Fields": [ {"RelID": 130, "No": 7, "FName": "LAST", "Pos": 2, "Type": 37, "Len": 20, "Scale": 0, "SType": 0},
              {"RelID": 130, "No": 3, "FName": "FIRST", "Pos": 0, "Type": 8, "Len": 4, "Scale": -2, "SType": 1},
              {"RelID": 130, "No": 5, "FName": "MIDDLE", "Pos": 1, "Type": 7, "Len": 2, "Scale": 0, "SType": 0},
              {"RelID": 131, "No": 0, "FName": "ID", "Pos": 0, "Type": 16, "Len": 8, "Scale": 0, "SType": 0} ]
})";
// The version differs from the JSON on purpose, since XML is accepted as 1.x and JSON as 2.x. The
// `gen` element has no counterpart in the JSON; the load must get past it without a message.
const std::string kXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<metadata Ver="1.4" Path="C:\db\x.fdb" CharSet="WIN1252" SQLDialect="3" PageSize="4096" ODSMajor="11" ODSMinor="2">
  <rel RelID="130" RName="CUSTOMER" RBlobBF="40" RDataBF="7"/>
  <rel RelID="131" RName="ORDERS"/>
  <fld RelID="130" No="7" FName="LAST" Pos="2" Type="37" Len="20" Scale="0" SType="0"/>
  <fld RelID="130" No="3" FName="FIRST" Pos="0" Type="8" Len="4" Scale="-2" SType="1"/>
  <fld RelID="130" No="5" FName="MIDDLE" Pos="1" Type="7" Len="2" Scale="0" SType="0"/>
  <fld RelID="131" No="0" FName="ID" Pos="0" Type="16" Len="8" Scale="0" SType="0"/>
  <gen RName="G" Value="1"/>
</metadata>
)";

// Flattens loaded metadata into one text, so that two loads can be compared in a single check and
// a difference shows as a readable line. Entries are written in the order the object hands them
// out, so the sorting of fields and formats is compared too.
std::string Describe(const TExtMetadata& m) {
  std::string out = m.GetPath() + "|" + m.GetCharset() + "|" + m.GetDialectText() + "|" +
                    std::to_string(m.GetPageSize()) + "|" + std::to_string(m.GetODSMajor()) + "." +
                    std::to_string(m.GetODSMinor()) + "\n";
  for (const auto& [id, r] : m.Relations())
    out += "rel " + std::to_string(id) + " " + r.name + " " + std::to_string(r.blobBlockingFactor) + " " +
           std::to_string(r.dataBlockingFactor) + "\n";
  for (const auto& f : m.Fields())
    out += "fld " + std::to_string(f.relationId) + " " + std::to_string(f.fieldId) + " " + f.name + " " +
           std::to_string(f.position) + " " + std::to_string(f.type) + " " + std::to_string(f.length) + " " +
           std::to_string(f.scale) + " " + std::to_string(f.subType) + "\n";
  for (const auto& f : m.Formats()) {
    out += "fmt " + std::to_string(f->GetRelationId()) + "-" + std::to_string(f->GetFormatNumber()) + ":";
    for (size_t i = 0; i < f->DescriptorCount(); ++i) {
      const auto b = f->GetDescriptor(i).Bytes();
      // The first byte is enough to show both the descriptor size and the order. If 130-2.blob
      // with its 36 bytes were cut into 16-byte descriptors, this would print 0 16 instead of 0 12
      // 24.
      out += " " + std::to_string(b[0]);
    }
    out += "\n";
  }
  return out;
}

// Each test gets its own synthetic database with a structure opened on it. Metadata is loaded
// either into a separate object through Load, which leaves the structure's own metadata alone, or
// into the structure itself with LoadExternalMetadata.
class ExternalMetadataTest : public EngineFixture {
protected:
  ExternalMetadataTest() {
    SynthDb db;
    lowest_ = OpenSynth(db, dir_);
    structure_ = std::make_unique<THighestDBStructure>(lowest_.get());
  }
  // A folder with the file and two descriptor files of relation 130.
  fs::path Folder(const std::string& name, const std::string& file, const std::string& text) {
    const fs::path folder = dir_ / name;
    WriteText(folder / file, text);
    // The two files hold 24 and 36 bytes, hence the two and three descriptors in the expected
    // texts. They belong to relation 130 whatever relations the metadata text lists.
    WriteDescriptors(folder / "RDBFORMATS", "130-1.blob", 2);
    WriteDescriptors(folder / "RDBFORMATS", "130-2.blob", 3);
    return folder;
  }
  // Hands back the object after a refused load as well, so a test can check what such a load left
  // in it. With `quiet` set no confirmation is asked; otherwise the answer comes from
  // ui.yesNoAnswers.
  std::unique_ptr<TExtMetadata> Load(const fs::path& folder, bool quiet, bool* result = nullptr) {
    // The descriptor size follows the ODS pair of the opened structure and not the header of the
    // metadata. kJson states 11.2, and the plain pair {11, 2} would mean 16-byte descriptors, yet
    // the files are read in steps of 12.
    auto m = std::make_unique<TExtMetadata>(structure_.get(), structure_->GetODSPair());
    const bool ok = m->Load(folder.string(), quiet);
    if (result) *result = ok;
    return m;
  }
  // Gives the texts as one list, so that comparing it checks number, order and wording of the
  // messages together.
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> out;
    for (const auto& m : ui.messages) out.push_back(m.text);
    return out;
  }

  // The order of these members matters: they are destroyed from the last to the first. structure_
  // holds a raw pointer to lowest_ and has to go before it, and the temporary folder goes after
  // both.
  TempDir dir_;
  std::unique_ptr<TLowestDBStructure> lowest_;
  std::unique_ptr<THighestDBStructure> structure_;
};

}  // namespace

TEST_F(ExternalMetadataTest, JsonAndXmlOfTheSameMetadataLoadAlike) {
  bool okJson = false, okXml = false;
  const auto json = Load(Folder("json", "metadata.json", kJson), true, &okJson);
  const auto xml = Load(Folder("xml", "metadata.xml", kXml), true, &okXml);
  ASSERT_TRUE(okJson);
  ASSERT_TRUE(okXml);
  // Equality alone would also hold for two empty results, so the next check pins the XML result,
  // and with it the JSON one, to a literal text.
  EXPECT_EQ(Describe(*json), Describe(*xml));
  // Fields come out by number, 3, 5, 7, although both sources list 7 first. ORDERS has neither
  // blocking factor in the source, so both are 0.
  EXPECT_EQ(Describe(*xml),
            "C:\\db\\x.fdb|WIN1252|3|4096|11.2\n"
            "rel 130 CUSTOMER 40 7\n"
            "rel 131 ORDERS 0 0\n"
            "fld 130 3 FIRST 0 8 4 -2 1\n"
            "fld 130 5 MIDDLE 1 7 2 0 0\n"
            "fld 130 7 LAST 2 37 20 0 0\n"
            "fld 131 0 ID 0 16 8 0 0\n"
            "fmt 130-1: 0 12\n"
            "fmt 130-2: 0 12 24\n");
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(ui.questions.empty());

  // Served to the engine: relation info, field names by ordinal and by id, formats.
  std::string name;
  // Starts at a value no relation here has, so a call that leaves the factor unwritten is noticed.
  int32_t factor = -1;
  json->GetRelationInfo(130, name, factor);
  EXPECT_EQ(name, "CUSTOMER");
  // The factor handed out is RBlobBF, 40, and not RDataBF, 7.
  EXPECT_EQ(factor, 40);
  // An unknown relation has to overwrite both results; otherwise the caller would go on with
  // CUSTOMER and 40 from the call before.
  json->GetRelationInfo(999, name, factor);
  EXPECT_EQ(name, "");
  EXPECT_EQ(factor, 0);
  EXPECT_EQ(json->GetFieldName(130, 2), "MIDDLE");  // the second-lowest field number
  // Ordinals count from 1, so the fields numbered 3, 5 and 7 are ordinals 1, 2 and 3, and 4 lies
  // past the end.
  EXPECT_EQ(json->GetFieldName(130, 4), "");
  EXPECT_EQ(json->GetFieldNameByID(130, 7), "LAST");
  // Number 2 is a valid ordinal but no field number here, so the lookup by id must not fall back
  // to counting.
  EXPECT_EQ(json->GetFieldNameByID(130, 2), "");
}

TEST_F(ExternalMetadataTest, JsonNamesAreTrimmedAndMissingValuesTakeTheirDefaults) {
  bool ok = false;
  const auto m = Load(Folder("d", "metadata.json",
                             R"({"class":"metadata","Relations":[{"RelID":"140","RName":"  PADDED  "}],
                                 "Fields":[{"RelID":140,"No":1,"FName":" F "}]})"),
                      true, &ok);
  ASSERT_TRUE(ok);
  // RelID is given once as a string and once as a number, and both are read as 140. A missing path
  // becomes a fixed sentence, missing texts are empty and missing numbers 0. The formats of
  // relation 130 are kept although the metadata lists only relation 140.
  EXPECT_EQ(Describe(*m), "Data has not been stored!|||0|0.0\nrel 140 PADDED 0 0\nfld 140 1 F 0 0 0 0 0\n"
                          "fmt 130-1: 0 12\nfmt 130-2: 0 12 24\n");
}

TEST_F(ExternalMetadataTest, FolderWithBothFilesReadsOnlyTheJson) {
  const fs::path folder = Folder("both", "metadata.json",
                                 R"({"class":"metadata","Relations":[{"RelID":130,"RName":"FROM_JSON"}]})");
  // This XML would load by itself, as a missing Ver is accepted, so finding FROM_JSON shows a
  // preference and not a fallback after a refusal.
  WriteText(folder / "metadata.xml", "<metadata><rel RelID=\"130\" RName=\"FROM_XML\"/></metadata>");
  bool ok = false;
  const auto m = Load(folder, true, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(m->Relations().size(), 1u);
  EXPECT_EQ(m->Relations().at(130).name, "FROM_JSON");
}

// Runs one small file per case and compares the result with the message, its caption and its icon.
// A case that refuses with an empty `message` must stay silent, except the unparsable JSON, whose
// message contains the path and is therefore built inside the loop.
TEST_F(ExternalMetadataTest, RefusalsAndTheirMessages) {
  struct Case {
    const char* what;
    const char* file;
    std::string text;
    bool loads;
    std::string message;  // empty: none
    const char* caption;
    MessageIcon icon;
  };
  // The first case shows that the value of "class" is compared without regard to case. A missing
  // Ver is accepted in both forms, while a Ver of the other form's major version is refused with
  // an error icon.
  const std::vector<Case> cases = {
      {"class in capitals", "metadata.json", R"({"class":"METADATA"})", true, "", "", MessageIcon::Information},
      {"no class", "metadata.json", R"({"Ver":"2.0"})", false,
       "Parsing JSON error: root node must have \"class\" attribute with value \"metadata\" but not \"\"",
       "Loading metadata", MessageIcon::Information},
      {"other class", "metadata.json", R"({"class":"meta"})", false,
       "Parsing JSON error: root node must have \"class\" attribute with value \"metadata\" but not \"meta\"",
       "Loading metadata", MessageIcon::Information},
      {"json without Ver", "metadata.json", R"({"class":"metadata","Relations":[{"RelID":1,"RName":"A"}]})", true, "",
       "", MessageIcon::Information},
      {"json of version 1", "metadata.json", R"({"class":"metadata","Ver":"1.4"})", false,
       "Wrong metadata version! Detected \"1.4\" but needed 2.x", "Loading External Metadata", MessageIcon::Error},
      {"json that does not parse", "metadata.json", "{\"class\":", false, "", "", MessageIcon::Information},
      {"xml without Ver", "metadata.xml", "<metadata><rel RelID=\"1\" RName=\"A\"/></metadata>", true, "", "",
       MessageIcon::Information},
      {"xml of version 2", "metadata.xml", "<metadata Ver=\"2.0\"><rel RelID=\"1\" RName=\"A\"/></metadata>", false,
       "Wrong metadata version! Detected \"2.0\" but needed 1.x", "Loading External Metadata", MessageIcon::Error},
      {"xml of another root", "metadata.xml", "<meta><rel/></meta>", false,
       "Parsing XML error: root node must be \"metadata\" but not \"meta\"", "Loading metadata",
       MessageIcon::Information},
      {"xml without root", "metadata.xml", "", false, "Parsing XML error: root node is not assigned!",
       "Loading metadata", MessageIcon::Information},
      {"xml root without children", "metadata.xml", "<metadata Ver=\"1.4\"/>", false, "", "",
       MessageIcon::Information},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.messages.clear();
    // A folder for each case is needed because metadata.json is preferred: one left by an earlier
    // case would hide the metadata.xml of a later one.
    const fs::path folder = dir_ / ("case" + std::to_string(n++));
    WriteText(folder / c.file, c.text);
    // An empty descriptor folder keeps the message about missing rdb$formats files away, which
    // would otherwise break the checks for no messages.
    fs::create_directories(folder / "RDBFORMATS");
    // Set to the opposite of the expected result, so the check below cannot pass on a value that
    // was never written.
    bool ok = !c.loads;
    (void)Load(folder, true, &ok);
    EXPECT_EQ(ok, c.loads);
    if (c.loads) {
      // The streamed text is evaluated only when the check fails, which means the list has an
      // entry, so front() is not called on an empty list.
      EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;
    } else if (std::string(c.what) == "json that does not parse") {
      ASSERT_EQ(ui.messages.size(), 1u);
      EXPECT_EQ(ui.messages[0].text, "Loading JSON error!  " + (folder / "metadata.json").string());
    } else if (!c.message.empty()) {
      ASSERT_EQ(ui.messages.size(), 1u);
      EXPECT_EQ(ui.messages[0].text, c.message);
      EXPECT_EQ(ui.messages[0].caption, c.caption);
      EXPECT_EQ(ui.messages[0].icon, c.icon);
    } else {
      EXPECT_TRUE(ui.messages.empty());
    }
  }
  // A missing class ends in two double quotes.
  const std::string refusal = cases[1].message;
  EXPECT_EQ(refusal.substr(refusal.size() - 2), "\"\"");

  ui.messages.clear();
  // Nothing creates this folder, so a path that does not exist has to end in a refusal with this
  // message and not in an exception.
  bool ok = true;
  (void)Load(dir_ / "empty", true, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"No (json or xml) metadata files found!"});
}

TEST_F(ExternalMetadataTest, ConfirmationShowsTheHeaderAndADeclineRefuses) {
  const fs::path folder = Folder("ask", "metadata.xml",
                                 "<metadata Ver=\"1.4\" Path=\"D:\\x.gdb\" CharSet=\"NONE\" SQLDialect=\"1\" "
                                 "PageSize=\"4096\" ODSMajor=\"11\" ODSMinor=\"2\"><rel RelID=\"1\" RName=\"A\"/>"
                                 "</metadata>");
  // The question repeats the header as it was read, one value per line, with all but the database
  // path in double quotes.
  const std::string question = "Loading metadata" + kTestCrLf + "Database: D:\\x.gdb" + kTestCrLf + "CharSet: \"NONE\"" +
                               kTestCrLf + "SQL Dialect: \"1\"" + kTestCrLf + "PageSize: \"4096\"" + kTestCrLf +
                               "ODS Major: \"11\"" + kTestCrLf + "ODS Minor: \"2\"" + kTestCrLf + "Continue?";
  bool ok = false;
  // One answer is scripted and the first load uses it up, so the later loads in this test are
  // declined.
  ui.yesNoAnswers = {true};
  auto m = Load(folder, false, &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0], question);
  EXPECT_EQ(m->Formats().size(), 2u);

  m = Load(folder, false, &ok);  // no answer scripted: "no"
  EXPECT_FALSE(ok);
  // The questions of all loads add up in this list, hence 2 here and index 2 for the JSON load
  // below.
  EXPECT_EQ(ui.questions.size(), 2u);
  EXPECT_TRUE(m->Formats().empty());  // the descriptor folder is read only after a yes

  const fs::path json = Folder("askjson", "metadata.json", R"({"class":"metadata","PageSize":8192})");
  (void)Load(json, false, &ok);
  EXPECT_FALSE(ok);
  ASSERT_EQ(ui.questions.size(), 3u);
  // Values missing from the file appear in the question with their defaults: the fixed sentence
  // for the path and "0" for the ODS major version.
  EXPECT_NE(ui.questions[2].find("Database: Data has not been stored!" + kTestCrLf), std::string::npos);
  EXPECT_NE(ui.questions[2].find("PageSize: \"8192\"" + kTestCrLf + "ODS Major: \"0\""), std::string::npos);
  // Declining is the user's own choice, so it ends the load without a message, unlike most
  // refusals.
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ExternalMetadataTest, DuplicateOrIncompleteEntriesAreReportedAndSkipped) {
  // Nine entries lead to two fields and one relation. The field without a name and the relation
  // without an id are dropped silently. The fields stand before their relation, so a field does
  // not need its relation to be known already, and LAST shows that reading goes on after the
  // skipped entries.
  const fs::path folder =
      Folder("dup", "metadata.xml",
             "<metadata>"
             "<fld RelID=\"130\" No=\"1\" FName=\"FIRST\" Pos=\"0\" Type=\"8\" Len=\"4\" Scale=\"0\" SType=\"0\"/>"
             "<fld RelID=\"130\" No=\"1\" FName=\"SECOND\" Pos=\"1\" Type=\"8\" Len=\"4\" Scale=\"0\" SType=\"0\"/>"
             "<fld RelID=\"130\" No=\"2\" FName=\"NOTYPE\" Pos=\"1\" Len=\"4\" Scale=\"0\" SType=\"0\"/>"
             "<fld RelID=\"130\" No=\"3\" Pos=\"1\" Type=\"8\" Len=\"4\" Scale=\"0\" SType=\"0\"/>"
             "<rel RelID=\"130\" RName=\"R\"/><rel RelID=\"130\" RName=\"AGAIN\"/><rel RName=\"NOID\"/>"
             "<fld RelID=\"130\" No=\"4\" FName=\"LAST\" Pos=\"3\" Type=\"8\" Len=\"4\" Scale=\"0\" SType=\"0\"/>"
             "</metadata>");
  bool ok = false;
  const auto m = Load(folder, true, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(m->Fields().size(), 2u);
  // Of two entries with the same key the first one stays: FIRST over SECOND, and R over AGAIN
  // below.
  EXPECT_EQ(m->Fields()[0].name, "FIRST");
  EXPECT_EQ(m->Fields()[1].name, "LAST");
  ASSERT_EQ(m->Relations().size(), 1u);
  EXPECT_EQ(m->Relations().at(130).name, "R");
  // The duplicate field, the field without a type and the duplicate relation: one report each.
  ASSERT_EQ(ui.messages.size(), 3u);
  for (const auto& msg : ui.messages) {
    EXPECT_EQ(msg.text.rfind("Parsing XML error: " + kTestCrLf, 0), 0u) << msg.text;
    // 17 is the length of the expected ending: 2 characters of line break and 15 of text. Only the
    // start and the end are compared, so the details in between may change freely.
    EXPECT_EQ(msg.text.substr(msg.text.size() - 17), kTestCrLf + "Skip one entry.");
    EXPECT_EQ(msg.caption, "Loading metadata");
  }

  // The same in JSON.
  ui.messages.clear();
  // These fields have no Type and FIRST is still kept: JSON fills in defaults where the XML form
  // reports and skips the entry. The duplicate is the only entry left to report.
  const auto j = Load(Folder("dupjson", "metadata.json",
                             R"({"class":"metadata","Fields":[{"RelID":130,"No":1,"FName":"FIRST"},
                                 {"RelID":130,"No":1,"FName":"SECOND"}]})"),
                      true, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(j->Fields().size(), 1u);
  EXPECT_EQ(j->Fields()[0].name, "FIRST");
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text.rfind("Parsing XML error: " + kTestCrLf, 0), 0u);
}

TEST_F(ExternalMetadataTest, DescriptorFolderFilesAndTheActualFormat) {
  const fs::path folder = dir_ / "fmt";
  // The class alone makes a valid file, so whatever this test finds comes from the descriptor
  // folder.
  WriteText(folder / "metadata.json", R"({"class":"metadata"})");
  const fs::path formats = folder / "RDB$FORMATS";  // the other spelling, used when RDBFORMATS is missing
  WriteDescriptors(formats, "130-1.blob", 1);
  WriteDescriptors(formats, "130-3.blob", 2);
  WriteDescriptors(formats, "130-2.blob", 3, 4);  // 40 bytes: three descriptors, the rest ignored
  WriteDescriptors(formats, "1302.blob", 5);      // no "-": ignored
  // The part before the dash is no number, so this file is ignored as well.
  WriteDescriptors(formats, "x-1.blob", 5);
  WriteDescriptors(formats, "131-1", 5);  // no ".": ignored
  fs::create_directories(formats / "132-1.blob");  // a folder: skipped
  bool ok = false;
  const auto m = Load(folder, true, &ok);
  ASSERT_TRUE(ok);
  // The formats 1, 2 and 3 of relation 130 remain. None of the skipped names raises a message, as
  // checked at the end of this part.
  ASSERT_EQ(m->Formats().size(), 3u);
  const TRDBFormat* second = m->FindFormat(130, 2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->DescriptorCount(), 3u);
  EXPECT_EQ(second->GetRelationId(), 130);
  ASSERT_NE(m->GetActualFormat(130), nullptr);
  // The actual format is the one with the highest number. Format 2 was written later and has more
  // descriptors, yet 3 wins.
  EXPECT_EQ(m->GetActualFormat(130)->GetFormatNumber(), 3);
  // The one file for relation 131 was ignored for its name, so that relation has no format at all.
  EXPECT_EQ(m->GetActualFormat(131), nullptr);
  EXPECT_EQ(m->FindFormat(130, 4), nullptr);
  EXPECT_TRUE(ui.messages.empty());

  // Without a descriptor folder the load still succeeds, with a message.
  const fs::path bare = dir_ / "bare";
  WriteText(bare / "metadata.json", R"({"class":"metadata"})");
  const auto b = Load(bare, true, &ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(b->Formats().empty());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "No rdb$formats files found in \"" + bare.string() + "\"");
}

// Tests the name parser without files. The first dash ends the relation and the first dot ends the
// format; each part may have blanks around it but must otherwise be a whole 32-bit number.
TEST(ExternalMetadataFileName, RelationDashFormatDotExtension) {
  struct Case {
    const char* name;
    bool parses;
    int32_t relation, format;
  };
  // "7--1." splits at its first dash into 7 and -1, and an empty extension will do. "-5--1.blob"
  // splits at the leading dash, which leaves no relation, so it fails. 99999999999 does not fit in
  // 32 bits and is refused, not cut down.
  for (const Case& c : {Case{"130-2.blob", true, 130, 2}, Case{" 130 - 2 .x", true, 130, 2},
                        Case{"130-2.a.b", true, 130, 2}, Case{"-5--1.blob", false, 0, 0}, Case{"7--1.", true, 7, -1},
                        Case{"1302.blob", false, 0, 0}, Case{"130-2", false, 0, 0}, Case{"a-2.blob", false, 0, 0},
                        Case{"130-.blob", false, 0, 0}, Case{"130-2x.blob", false, 0, 0},
                        Case{"99999999999-1.blob", false, 0, 0}}) {
    int32_t relation = 0, format = 0;
    EXPECT_EQ(TExtMetadata::ParseFormatFileName(c.name, relation, format), c.parses) << c.name;
    // After a refusal the two results are not checked, so callers should not count on what they
    // hold.
    if (c.parses) {
      EXPECT_EQ(relation, c.relation) << c.name;
      EXPECT_EQ(format, c.format) << c.name;
    }
  }
}

TEST_F(ExternalMetadataTest, NamesThatAreNoPlainTextComeBackByteEqual) {
  // The third name needs its explicit length of 7, since a plain literal would end at the zero
  // byte. Its pieces are separate literals because a hex escape takes every hex digit that
  // follows: "\x01D" would be one escape. The names cover control characters, line breaks that XML
  // turns into blanks in attributes, bytes that are not UTF-8, and text that already looks like an
  // entity.
  const std::vector<std::string> names = {"Q\"UOTE'S", "<A&B>", std::string("C\x01" "D\x1F" "E\0F", 7),
                                          "TAB\tCR\rLF\nX", "caf\xE9 \x80\x81\x8D\x9D\xFF", "]]>&amp;", "  BLANKS  "};
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("metadata");
  root.append_attribute("Ver").set_value("1.4");
  // Two layers are applied: EncodeXmlText first, then pugixml's own escaping when saving. The load
  // has to undo each exactly once; undoing one twice would turn "&amp;" into "&".
  root.append_attribute("Path").set_value(EncodeXmlText(names[4]).c_str());
  root.append_attribute("CharSet").set_value(EncodeXmlText(names[0]).c_str());
  for (size_t i = 0; i < names.size(); ++i) {
    pugi::xml_node rel = root.append_child("rel");
    // Each name gets a relation id and a field number of its own, because a repeated key would be
    // reported and skipped.
    rel.append_attribute("RelID").set_value(static_cast<int>(130 + i));
    rel.append_attribute("RName").set_value(EncodeXmlText(names[i]).c_str());
    pugi::xml_node fld = root.append_child("fld");
    fld.append_attribute("RelID").set_value(130);
    fld.append_attribute("No").set_value(static_cast<int>(i));
    fld.append_attribute("FName").set_value(EncodeXmlText(names[i]).c_str());
    // The numeric attributes are written out although their values do not matter, since an
    // incomplete XML field such as one without Type is skipped.
    for (const char* a : {"Pos", "Type", "Len", "Scale", "SType"}) fld.append_attribute(a).set_value(0);
  }
  const fs::path folder = dir_ / "names";
  // An empty descriptor folder is enough to avoid the message about missing files, so the last
  // check can ask for no messages.
  fs::create_directories(folder / "RDBFORMATS");
  ASSERT_TRUE(doc.save_file((folder / "metadata.xml").c_str(), "  ", pugi::format_default, pugi::encoding_utf8));

  bool ok = false;
  const auto m = Load(folder, true, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(m->GetPath(), names[4]);
  EXPECT_EQ(m->GetCharset(), names[0]);
  for (size_t i = 0; i < names.size(); ++i) {
    std::string name;
    int32_t factor = 0;
    m->GetRelationInfo(static_cast<int32_t>(130 + i), name, factor);
    // "  BLANKS  " must keep its blanks here, whereas names from JSON are trimmed.
    EXPECT_EQ(name, names[i]) << i;
    EXPECT_EQ(m->GetFieldNameByID(130, static_cast<int32_t>(i)), names[i]) << i;
  }
  EXPECT_TRUE(ui.messages.empty());
}

// Takes one structure through three states: its own system relations, external metadata, and back.
// In the first two, loads that fail or are declined must change nothing, and the lookups show
// which source is in use.
TEST_F(ExternalMetadataTest, FailedOrDeclinedLoadLeavesTheStructureAsItWas) {
  THighestDBStructure& s = *structure_;
  const fs::path good = Folder("good", "metadata.json", kJson);
  const fs::path other = Folder("other", "metadata.xml", kXml);
  const fs::path broken = dir_ / "broken";
  WriteText(broken / "metadata.json", R"({"class":"nothing"})");

  // On its own system relations: a declined, a refused and a missing load change nothing.
  EXPECT_FALSE(s.LoadExternalMetadata(good.string(), false));
  EXPECT_EQ(s.GetExternalMetadata(), nullptr);
  EXPECT_FALSE(s.LoadExternalMetadata(broken.string(), true));
  EXPECT_FALSE(s.LoadExternalMetadata((dir_ / "missing").string(), true));
  EXPECT_EQ(s.GetExternalMetadata(), nullptr);
  std::string name;
  // The synthetic database knows no such field, so an empty name here and "LAST" after the load
  // prove that the source has changed.
  s.GetFieldNameByID(130, 7, name);
  EXPECT_EQ(name, "");

  ASSERT_TRUE(s.LoadExternalMetadata(good.string(), true));
  const TExtMetadata* loaded = s.GetExternalMetadata();
  ASSERT_NE(loaded, nullptr);
  s.GetFieldNameByID(130, 7, name);
  EXPECT_EQ(name, "LAST");
  // 40 is RBlobBF of CUSTOMER, so the records per page now come from the metadata as well.
  EXPECT_EQ(s.GetRecordsPerPage(130), 40);
  EXPECT_EQ(s.GetSQLDialect(), 3);
  std::string charset;
  s.GetDefaultCharset(charset);
  EXPECT_EQ(charset, "WIN1252");

  // On external metadata: a declined or failing load keeps the metadata loaded before, unaltered.
  EXPECT_FALSE(s.LoadExternalMetadata(other.string(), false));
  EXPECT_FALSE(s.LoadExternalMetadata(broken.string(), true));
  // Both folders describe the same metadata, so its content could not reveal a replacement; the
  // unchanged pointer does.
  EXPECT_EQ(s.GetExternalMetadata(), loaded);
  // A fresh load of the same folder is the reference, which also catches an object that was kept
  // but partly overwritten by the failed loads.
  EXPECT_EQ(Describe(*loaded), Describe(*Load(good, true)));
  s.GetFieldName(130, 1, name);
  EXPECT_EQ(name, "FIRST");

  // Dropped: back on the system relations.
  s.ClearExternalMetadata();
  EXPECT_EQ(s.GetExternalMetadata(), nullptr);
  s.GetFieldName(130, 1, name);
  // Without a known name the lookup by ordinal makes one up from the ordinal, while the lookup by
  // id returned an empty name above.
  EXPECT_EQ(name, "UNKFLD_1");
}
