/*
 * Decodes an index page's fixed fields and, for older ODS versions, the nodes behind them.
 * ReadHeader sets the fields first because ReadNodes takes its end from length_ and its node width
 * from level_. It also empties nodes_ on each read that gets past the field check, so nodes of an
 * earlier read do not linger.
 */
#include "pages/uIndexPage.h"

#include <string>

#include "seams/uEngineInterfaces.h"

namespace tolvenik {

void TIndexPage::ReadHeader() {
  TBasicPage::ReadHeader();
  const ByteSpan bytes = PageBytes();
  if (!Fits(bytes, kIndexSiblingOffset, kIndexFieldsSize))
    ThrowReadPastEnd(kIndexSiblingOffset, kIndexFieldsSize, bytes.size());
  sibling_ = ReadLe<uint32_t>(bytes, kIndexSiblingOffset);
  leftSibling_ = ReadLe<uint32_t>(bytes, kIndexLeftSiblingOffset);
  word24_ = ReadLe<uint32_t>(bytes, kIndexWord24Offset);
  relation_ = ReadLe<uint16_t>(bytes, kIndexRelationOffset);
  length_ = ReadLe<uint16_t>(bytes, kIndexLengthOffset);
  indexId_ = ReadLe<uint8_t>(bytes, kIndexIdOffset);
  level_ = ReadLe<uint8_t>(bytes, kIndexLevelOffset);
  nodes_.clear();
  const IPageIO* io = GetPageIO();
  if (io && io->GetODSMajor() < kFirstOdsWithoutIndexNodes) ReadNodes();
}

void TIndexPage::ReadNodes() {
  const ByteSpan bytes = PageBytes();
  const bool wide = TestFlag(kIndexWideNodeFlag) && level_ > 0;
  const size_t headerSize = wide ? kWideNodeHeaderSize : kNarrowNodeHeaderSize;
  size_t pos = kIndexNodesOffset;
  // length_ limits only where a node may start; the node's own bytes are checked against the
  // image. A length of 34 or less gives no nodes.
  while (pos < length_) {
    if (!Fits(bytes, pos, headerSize)) ThrowReadPastEnd(pos, headerSize, bytes.size());
    TIndexNode node;
    node.prefix = ReadLe<uint8_t>(bytes, pos + kNodePrefixField);
    node.keyLength = ReadLe<uint8_t>(bytes, pos + kNodeKeyLengthField);
    node.number = ReadLe<int32_t>(bytes, pos + kNodeNumberField);
    if (wide) node.secondNumber = ReadLe<int32_t>(bytes, pos + kNodeSecondNumberField);
    const size_t keyAt = pos + headerSize;
    if (!Fits(bytes, keyAt, node.keyLength)) ThrowReadPastEnd(keyAt, node.keyLength, bytes.size());
    nodes_.push_back(node);
    // A narrow node at 34 with a 5-byte key has its key at 40 and its successor at 45.
    pos = keyAt + node.keyLength;  // at least headerSize further on
  }
}

void TIndexPage::OnCreateFailed() {
  EngineLog().Error("Creation index page error: " + std::to_string(GetPageNo()));
}

}  // namespace tolvenik
