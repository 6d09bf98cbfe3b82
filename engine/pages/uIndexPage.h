#pragma once
// TIndexPage: a B-tree page of an index (page type 7).
//
//   offset  size  meaning
//   0       16    page header (uBasicPage.h); page flag 5 (bit 0x10) chooses the wide node header
//   16      4     right sibling page
//   20      4     left sibling page
//   24      4     a word, kept
//   28      2     relation id
//   30      2     length: the end of the used part of the page
//   32      1     index id
//   33      1     level (0 on leaf pages)
//   34            nodes, one after another while the position is below the length
//   36            end of the fixed fields as read (20 bytes from 16, two of them not used)
//
// Nodes are decoded only when the database's ODS major version as stored is below 11 (ODS 8.x
// and 10.x; Firebird 2.x stores 0x800B). A node header is
//   wide (flag 5 set and level above 0):  0 byte, kept | 1 key length k | 2 number (4) | 6 number (4)
//   narrow (otherwise):                   0 byte, kept | 1 key length k | 2 number (4)
// followed by k key bytes, which are not kept; a narrow node's second number is kNarrowNodeNumber.
// A node whose header or key runs past the image makes decoding fail with ReadError; every node
// moves the position on by at least its header, so the walk ends.

#include <vector>

#include "pages/uBasicPage.h"

namespace tolvenik {

inline constexpr size_t kIndexSiblingOffset = 16;
inline constexpr size_t kIndexLeftSiblingOffset = 20;
inline constexpr size_t kIndexWord24Offset = 24;
inline constexpr size_t kIndexRelationOffset = 28;
inline constexpr size_t kIndexLengthOffset = 30;
inline constexpr size_t kIndexIdOffset = 32;
inline constexpr size_t kIndexLevelOffset = 33;
inline constexpr size_t kIndexFieldsSize = 4 + 4 + 4 + 2 + 2 + 1 + 1 + 2;  // ..., level, two unused bytes
inline constexpr size_t kIndexNodesOffset = 34;
static_assert(kIndexSiblingOffset + kIndexFieldsSize == 36);

inline constexpr uint8_t kIndexWideNodeFlag = 5;  // page flag number (bit 0x10)
inline constexpr uint16_t kFirstOdsWithoutIndexNodes = 11;
inline constexpr size_t kNodePrefixField = 0;
inline constexpr size_t kNodeKeyLengthField = 1;
inline constexpr size_t kNodeNumberField = 2;
inline constexpr size_t kNodeSecondNumberField = 6;
inline constexpr size_t kNarrowNodeHeaderSize = 1 + 1 + 4;     // byte, key length, number
inline constexpr size_t kWideNodeHeaderSize = 1 + 1 + 4 + 4;   // byte, key length, two numbers
inline constexpr int32_t kNarrowNodeNumber = -7;

struct TIndexNode {
  uint8_t prefix = 0;     // byte 0, kept
  uint8_t keyLength = 0;
  int32_t number = 0;
  int32_t secondNumber = kNarrowNodeNumber;
};

class TIndexPage : public TBasicPage {
public:
  TIndexPage(IPageIO* io, uint32_t pageNo) : TBasicPage(io, pageNo) {}

  void ReadHeader() override;

  [[nodiscard]] uint32_t GetSibling() const { return sibling_; }
  [[nodiscard]] uint32_t GetLeftSibling() const { return leftSibling_; }
  [[nodiscard]] uint32_t GetWord24() const { return word24_; }
  [[nodiscard]] uint16_t GetRelation() const { return relation_; }
  [[nodiscard]] uint16_t GetLength() const { return length_; }
  [[nodiscard]] uint8_t GetIndexId() const { return indexId_; }
  [[nodiscard]] uint8_t GetLevel() const { return level_; }
  // Empty for ODS 11 and later, and for a page decoded without page I/O (its ODS is unknown).
  [[nodiscard]] const std::vector<TIndexNode>& GetNodes() const { return nodes_; }

protected:
  // Logs "Creation index page error: <page>"; the failure goes on to the caller.
  void OnCreateFailed() override;

private:
  void ReadNodes();

  uint32_t sibling_ = 0;
  uint32_t leftSibling_ = 0;
  uint32_t word24_ = 0;
  uint16_t relation_ = 0;
  uint16_t length_ = 0;
  uint8_t indexId_ = 0;
  uint8_t level_ = 0;
  std::vector<TIndexNode> nodes_;
};

}  // namespace tolvenik
