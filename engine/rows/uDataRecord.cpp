/*
 * Turns the image of one row into field objects and brings them up to the relation's newest
 * format. SetFormat has to run first, because DecodeAndUpgrade works from the two format pointers
 * it stores. Decode then fills the own columns from the image, and Upgrade puts the newest
 * format's added and dropped columns around them. Field objects outlive Reset, so a run of rows
 * with the same formats only has its values read again. TDataRecordConstructor supplies the
 * records, from its pool where it can.
 */
#include "rows/uDataRecord.h"
#include "seams/uEngineInterfaces.h"

#include <optional>

#include "census/uLowestDBStructure.h"

namespace tolvenik {
namespace {
}

// A record without a header is looked up under format 0. A lookup that throws and one that returns
// null end the same way, except that the exception's text takes the place of "Operation aborted"
// in the log line.
bool TDataRecord::SetFormat(int32_t relationId, TRDBFormatsHelper& formats, const TRDBFormat* newest) {
  const int format = header_ ? header_->GetFormat() : 0;
  std::optional<std::string> failure;  // the text is only made when the format is missing
  try {
    ownFormat_ = formats.FindFormat(relationId, format);
  } catch (const std::exception& e) {
    ownFormat_ = nullptr;
    failure = e.what();
  }
  newestFormat_ = newest;
  if (!ownFormat_) {
    EngineLog().Error("Format #" + std::to_string(format) + " not found for RelID=" + std::to_string(relationId) +
                      kCrLf + failure.value_or("Operation aborted"));
    return false;
  }
  return true;
}

void TDataRecord::Reset(int32_t slotIndex) {
  TCustomRecord::Reset(slotIndex);
  newestFormat_ = nullptr;
  ownFormat_ = nullptr;
  unreadable_ = 0;
  fieldsShown_ = false;
  for (TBLOBDataField* blob : blobFields_) blob->ClearValue();  // a blob's contents are not kept
}

bool TDataRecord::DecodeAndUpgrade(TBlobIBXEExtractor* blobReader) {
  const TLowestDBStructure* lowest = lowest_;
  const FieldsMadeFor madeFor{ownFormat_, newestFormat_, blobReader, lowest};
  // Fields made for these formats are upgraded already: only the own columns are read again.
  if (ownFormat_ && fieldsMadeFor_ == madeFor) return Decode(blobReader, lowest, true);
  // The key is emptied first and set again only after both steps succeed, so a failure in either
  // makes the next record build new fields. fields_ and blobFields_ hold bare pointers into the
  // two owning lists, so all of them are emptied together.
  fieldsMadeFor_.reset();
  ownFields_.clear();
  upgradeFields_.clear();
  fields_.clear();
  blobFields_.clear();
  if (!Decode(blobReader, lowest, false) || !Upgrade(blobReader, lowest)) return false;
  fieldsMadeFor_ = madeFor;
  return true;
}

bool TDataRecord::Decode(TBlobIBXEExtractor* blobReader, const TLowestDBStructure* lowest, bool reuse) {
  unreadable_ = 0;
  if (!ownFormat_) return false;
  fieldsShown_ = true;
  const ByteSpan image = data_.Bytes();
  // Made only for a log line, not for every row.
  auto where = [this] {
    return " dpNumber=" + std::to_string(recordPageNumber_) + " RecordNum=" + std::to_string(slotIndex_);
  };
  try {
    const auto& descriptors = ownFormat_->Descriptors();
    if (!reuse) ownFields_.reserve(descriptors.size());
    for (size_t c = 0; c < descriptors.size(); ++c) {
      if (!reuse) {
        ownFields_.push_back(CreateDataField(descriptors[c], blobReader, lowest));
        if (auto* blob = dynamic_cast<TBLOBDataField*>(ownFields_[c].get())) blobFields_.push_back(blob);
      }
      TAbstractDataField* field = ownFields_[c].get();
      // A field read again starts from what a new field holds: nothing of the record read before.
      if (reuse) field->ClearValue();
      bool isNull = true;
      // For c = 10 the flag is bit 2 of byte 1. An image too short to hold that byte makes the
      // column NULL with a log line, and the loop goes on to the next column.
      if (c / 8 < image.size()) {
        isNull = (image[c / 8] >> (c % 8)) & 1;
      } else {
        EngineLog().Error("OutBuffer-seek-error for NULL flag detection! Format #" +
                          std::to_string(header_ ? header_->GetFormat() : 0) + ";  Relation #" +
                          std::to_string(ownFormat_->GetRelationId()));
      }
      field->SetNull(isNull);
      // A value that can't be read costs only its own column: it is counted and marked even when
      // the log line is switched off, and the row still decodes.
      if (!isNull && !field->ReadValue(image)) {
        ++unreadable_;
        if (EngineHost().GetLogNullingFields())
          EngineLog().Error("Can't read data of " + field->ClassName() +
                            "; It has been damaged or has incorrect type! Set to NULL; Field Number=" +
                            std::to_string(c) + where());
        field->MarkUnreadable();
      }
    }
  } catch (const std::exception& e) {
    // The fields hold part of this record and part of the one before: none is shown, and the next
    // record makes new ones.
    fieldsMadeFor_.reset();
    fieldsShown_ = false;
    EngineLog().Error("Decoding of row has been failed. Damaged or unknown data found. RelID=" +
                      std::to_string(ownFormat_->GetRelationId()) + where() + kCrLf + e.what());
    return false;
  }
  // On reuse fields_ already holds the upgraded row, and rebuilding it from the own fields would
  // lose the added and dropped columns.
  if (!reuse) {
    fields_.clear();
    for (const auto& field : ownFields_) fields_.push_back(field.get());
  }
  return true;
}

// With 3 own columns and a newest format of 5 whose second is dropped, entry 1 is replaced and
// entries 3 and 4 are appended as NULL. If the own format is the longer one, its extra columns
// stay at the end.
bool TDataRecord::Upgrade(TBlobIBXEExtractor* blobReader, const TLowestDBStructure* lowest) {
  if (!newestFormat_ || newestFormat_ == ownFormat_) return true;
  try {
    const auto& descriptors = newestFormat_->Descriptors();
    fields_.reserve(descriptors.size());
    for (size_t i = 0; i < descriptors.size(); ++i) {
      if (i >= fields_.size()) {
        upgradeFields_.push_back(CreateDataField(descriptors[i], blobReader, lowest));
        upgradeFields_.back()->SetNull(true);
        fields_.push_back(upgradeFields_.back().get());
      } else if (descriptors[i].GetType() == kDTypeDropped) {
        upgradeFields_.push_back(CreateDataField(descriptors[i], blobReader, lowest));
        // The replaced own field stays in ownFields_, so Decode can go on matching fields to
        // descriptors by index.
        fields_[i] = upgradeFields_.back().get();
      }
    }
  } catch (const std::exception& e) {
    EngineLog().Error("Upgrade format for row has failed. Damaged or unknown data found. dpNumber=" +
                      std::to_string(recordPageNumber_) + " RecordNum=" + std::to_string(slotIndex_) + kCrLf + e.what());
    return false;
  }
  return true;
}

void TDataRecord::FieldAsString(size_t column, std::string& text) {
  TAbstractDataField* field = Field(column);
  if (!field) {
    text.clear();
    return;
  }
  if (field->IsDeleted()) {
    text = "Field is deleted";
    return;
  }
  field->AsString(text);
}

// False means that nothing was handed to the sink: the column is out of range or deleted. A NULL
// column still goes through SetValue and counts as bound.
bool TDataRecord::BindField(size_t column, int parameterIndex, IParameterSink& sink) {
  TAbstractDataField* field = Field(column);
  if (!field || field->IsDeleted()) return false;
  field->SetValue(parameterIndex, sink);
  return true;
}

std::unique_ptr<TCustomRecord> TDataRecordConstructor::CreateRecord(TLowestDBStructure* structure,
                                                                    int32_t slot) const {
  std::unique_ptr<TCustomRecord> record;
  // Only the last pooled record is looked at; if it belongs to another structure, a new record is
  // made and the pool is left as it is.
  if (pool_ && !pool_->empty() && pool_->back()->GetLowest() == structure) {
    record = std::move(pool_->back());
    pool_->pop_back();
    record->Reset(slot);
  } else {
    record = std::make_unique<TDataRecord>(structure, slot);
  }
  record->SetMaxImageLength(maxImageLength_);
  return record;
}

}  // namespace tolvenik
