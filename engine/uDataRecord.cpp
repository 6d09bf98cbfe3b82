/*
 * Turns a record image into one field object per column and hands the values out as text or as
 * statement parameters. SetFormat has to succeed first, because the format it finds supplies the
 * descriptors that drive decoding. DecodeAndUpgrade then fills fields_ from the image and reshapes
 * the row to the newest format. The accessors read only fields_, so before decoding no column
 * exists for them. Both formats are held as plain pointers and must stay valid while the record
 * uses them.
 */
#include "uDataRecord.h"

#include <optional>

#include "uHighestDBStructure.h"

namespace tolvenik {
namespace {
const std::string kCrLf = "\r\n";
}

bool TDataRecord::SetFormat(int32_t relationId, TRDBFormatsHelper& formats, const TRDBFormat* newest) {
  // A record without a header is looked up under format 0.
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

bool TDataRecord::DecodeAndUpgrade(TBlobIBXEExtractor* blobReader) {
  // Upgrade runs only on a fully decoded row. After a false result, fields_ may still hold the
  // columns decoded before the failure.
  return Decode(blobReader) && Upgrade(blobReader);
}

bool TDataRecord::Decode(TBlobIBXEExtractor* blobReader) {
  fields_.clear();
  unreadable_ = 0;
  if (!ownFormat_) return false;
  const TLowestDBStructure* lowest = structure_ ? &structure_->GetLowest() : nullptr;
  const ByteSpan image = data_.Bytes();
  // Made only for a log line, not for every row.
  auto where = [this] {
    return " dpNumber=" + std::to_string(recordPageNumber_) + " RecordNum=" + std::to_string(slotIndex_);
  };
  try {
    const auto& descriptors = ownFormat_->Descriptors();
    fields_.reserve(descriptors.size());
    for (size_t c = 0; c < descriptors.size(); ++c) {
      auto field = CreateDataField(descriptors[c], blobReader, lowest);
      bool isNull = true;
      if (c / 8 < image.size()) {
        // Column 10 is bit 2 of byte 1: with 0x04 in that byte, (0x04 >> 2) & 1 gives 1, so it is
        // NULL. An image too short to hold the bit leaves the column NULL.
        isNull = (image[c / 8] >> (c % 8)) & 1;
      } else {
        EngineLog().Error("OutBuffer-seek-error for NULL flag detection! Format #" +
                          std::to_string(header_ ? header_->GetFormat() : 0) + ";  Relation #" +
                          std::to_string(ownFormat_->GetRelationId()));
      }
      field->SetNull(isNull);
      if (!isNull && !field->ReadValue(image)) {
        // Counted even when the log line is switched off; the row itself goes on with this column
        // as NULL.
        ++unreadable_;
        if (EngineHost().GetLogNullingFields())
          EngineLog().Error("Can't read data of " + field->ClassName() +
                            "; It has been damaged or has incorrect type! Set to NULL; Field Number=" +
                            std::to_string(c) + where());
        field->SetNull(true);
      }
      fields_.push_back(std::move(field));
    }
  } catch (const std::exception& e) {
    EngineLog().Error("Decoding of row has been failed. Damaged or unknown data found. RelID=" +
                      std::to_string(ownFormat_->GetRelationId()) + where() + kCrLf + e.what());
    return false;
  }
  return true;
}

bool TDataRecord::Upgrade(TBlobIBXEExtractor* blobReader) {
  if (!newestFormat_ || newestFormat_ == ownFormat_) return true;
  const TLowestDBStructure* lowest = structure_ ? &structure_->GetLowest() : nullptr;
  try {
    const auto& descriptors = newestFormat_->Descriptors();
    fields_.reserve(descriptors.size());
    for (size_t i = 0; i < descriptors.size(); ++i) {
      // With 3 own columns and 5 in the newest format, indexes 3 and 4 are added as NULL.
      if (i >= fields_.size()) {
        auto field = CreateDataField(descriptors[i], blobReader, lowest);
        field->SetNull(true);
        fields_.push_back(std::move(field));
      } else if (descriptors[i].GetType() == kDTypeDropped) {
        // A column dropped since the row was written gives up its decoded value here.
        fields_[i] = CreateDataField(descriptors[i], blobReader, lowest);
      }
    }
  } catch (const std::exception& e) {
    EngineLog().Error("Upgrade format for row has failed. Damaged or unknown data found. dpNumber=" +
                      std::to_string(recordPageNumber_) + " RecordNum=" + std::to_string(slotIndex_) + kCrLf + e.what());
    return false;
  }
  return true;
}

TAbstractDataField* TDataRecord::Field(size_t column) const {
  // Column 0 must be refused before the subtraction, which would wrap around.
  return column >= 1 && column <= fields_.size() ? fields_[column - 1].get() : nullptr;
}

bool TDataRecord::IsFieldDeleted(size_t column) const {
  const TAbstractDataField* field = Field(column);
  return field && field->IsDeleted();
}

void TDataRecord::FieldAsString(size_t column, std::string& text) {
  TAbstractDataField* field = Field(column);
  if (!field) {
    text.clear();
    return;
  }
  if (IsFieldDeleted(column)) {
    text = "Field is deleted";
    return;
  }
  field->AsString(text);
}

bool TDataRecord::BindField(size_t column, int parameterIndex, IParameterSink& sink) {
  TAbstractDataField* field = Field(column);
  // False means that nothing was bound; a NULL field still goes to the sink.
  if (!field || IsFieldDeleted(column)) return false;
  field->SetValue(parameterIndex, sink);
  return true;
}

}  // namespace tolvenik
