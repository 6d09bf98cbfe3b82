#pragma once
// Record constructors of the system relations: each makes, for a slot, the record class whose image
// fits the relation and the database's ODS pair. They hold no state: a caller creates one, hands it
// to TRelationRecordExtracter and frees it afterwards.
//
// Choice by ODS pair (class suffix per relation; any pair not listed takes the last row):
//
//   ODS pair   RELATIONS REL_FIELDS FIELDS INDICES IDX_SEGMENTS GENERATORS REL_CONSTR REF_CONSTR DATABASE
//   8.0        F10       F10        F10    IB40    FB           FB         FB         FB         FB15
//   8.2        F10       F10        F10    IB40    FB           FB         FB         FB         FB15
//   10.0       F10       F10        F10    FB      FB           FB         FB         FB         FB15
//   10.1       F15       F15        F15    FB      FB           FB         FB         FB         FB15
//   0x800B.0   F20       F20        F20    FB      FB           FB         FB         FB         FB2X
//   0x800B.1   F21       F21        F21    FB      FB           FB         FB         FB         FB2X
//   0x800B.2   F25       F25        F25    FB      FB           FB         FB         FB         FB2X
//   11.0       I75       I75        IXE    IBXE    IB           IB         IBXE       IBXE       IBXE
//   11.1       I75       I75        IXE    IBXE    IB           IB         IBXE       IBXE       IBXE
//   11.2       I75       I75        IXE    IBXE    IB           IB         IBXE       IBXE       IBXE
//   12.0       I75       I2009      IXE    IBXE    IB           IB         IBXE       IBXE       IBXE
//   13.1       I75       I2009      IXE    IBXE    IB           IB         IBXE       IBXE       IBXE
//   15.0       IXE       I2009      IXE    IBXE    IB           IB         IBXE       IBXE       IBXE
//   other      F25       F25        F25    FB      FB           FB         FB         FB         FB2X
//
// RDB$PAGES and RDB$FORMATS have one class for every pair.

#include <cstdint>
#include <memory>

#include "base/uODSVersions.h"
#include "records/uRelationRecordExtracter.h"

namespace tolvenik {

// The ODS pair a constructor chooses by: the structure's; a missing structure counts as an unknown
// pair.
[[nodiscard]] TODSPair ODSPairOf(const TLowestDBStructure* structure);

// Each constructor also offers CreateFor: the record class for a given pair, without a structure at
// hand.
class TRDBDatabaseRecordConstructor : public TAbstractRecordConstructor {
public:
  [[nodiscard]] std::unique_ptr<TCustomRecord> CreateRecord(TLowestDBStructure* structure, int32_t slot) const override;
  [[nodiscard]] static std::unique_ptr<TCustomRecord> CreateFor(TODSPair ods, TLowestDBStructure* structure, int32_t slot);
};

class TRDBRelationsRecordConstructor : public TAbstractRecordConstructor {
public:
  [[nodiscard]] std::unique_ptr<TCustomRecord> CreateRecord(TLowestDBStructure* structure, int32_t slot) const override;
  [[nodiscard]] static std::unique_ptr<TCustomRecord> CreateFor(TODSPair ods, TLowestDBStructure* structure, int32_t slot);
};

class TRDBRelationFieldsRecordConstructor : public TAbstractRecordConstructor {
public:
  [[nodiscard]] std::unique_ptr<TCustomRecord> CreateRecord(TLowestDBStructure* structure, int32_t slot) const override;
  [[nodiscard]] static std::unique_ptr<TCustomRecord> CreateFor(TODSPair ods, TLowestDBStructure* structure, int32_t slot);
};

class TRDBFieldsRecordConstructor : public TAbstractRecordConstructor {
public:
  [[nodiscard]] std::unique_ptr<TCustomRecord> CreateRecord(TLowestDBStructure* structure, int32_t slot) const override;
  [[nodiscard]] static std::unique_ptr<TCustomRecord> CreateFor(TODSPair ods, TLowestDBStructure* structure, int32_t slot);
};

class TRDBGeneratorsRecordConstructor : public TAbstractRecordConstructor {
public:
  [[nodiscard]] std::unique_ptr<TCustomRecord> CreateRecord(TLowestDBStructure* structure, int32_t slot) const override;
  [[nodiscard]] static std::unique_ptr<TCustomRecord> CreateFor(TODSPair ods, TLowestDBStructure* structure, int32_t slot);
};

class TRDBIndicesRecordConstructor : public TAbstractRecordConstructor {
public:
  [[nodiscard]] std::unique_ptr<TCustomRecord> CreateRecord(TLowestDBStructure* structure, int32_t slot) const override;
  [[nodiscard]] static std::unique_ptr<TCustomRecord> CreateFor(TODSPair ods, TLowestDBStructure* structure, int32_t slot);
};

class TRDBIndexSegmentsRecordConstructor : public TAbstractRecordConstructor {
public:
  [[nodiscard]] std::unique_ptr<TCustomRecord> CreateRecord(TLowestDBStructure* structure, int32_t slot) const override;
  [[nodiscard]] static std::unique_ptr<TCustomRecord> CreateFor(TODSPair ods, TLowestDBStructure* structure, int32_t slot);
};

class TRDBRelationConstraintsConstructor : public TAbstractRecordConstructor {
public:
  [[nodiscard]] std::unique_ptr<TCustomRecord> CreateRecord(TLowestDBStructure* structure, int32_t slot) const override;
  [[nodiscard]] static std::unique_ptr<TCustomRecord> CreateFor(TODSPair ods, TLowestDBStructure* structure, int32_t slot);
};

class TRDBRefConstraintsConstructor : public TAbstractRecordConstructor {
public:
  [[nodiscard]] std::unique_ptr<TCustomRecord> CreateRecord(TLowestDBStructure* structure, int32_t slot) const override;
  [[nodiscard]] static std::unique_ptr<TCustomRecord> CreateFor(TODSPair ods, TLowestDBStructure* structure, int32_t slot);
};

class TRDBFormatsRecordConstructor : public TAbstractRecordConstructor {
public:
  [[nodiscard]] std::unique_ptr<TCustomRecord> CreateRecord(TLowestDBStructure* structure, int32_t slot) const override;
  [[nodiscard]] static std::unique_ptr<TCustomRecord> CreateFor(TODSPair ods, TLowestDBStructure* structure, int32_t slot);
};

class TPagesRecordConstructor : public TAbstractRecordConstructor {
public:
  [[nodiscard]] std::unique_ptr<TCustomRecord> CreateRecord(TLowestDBStructure* structure, int32_t slot) const override;
  [[nodiscard]] static std::unique_ptr<TCustomRecord> CreateFor(TODSPair ods, TLowestDBStructure* structure, int32_t slot);
};

}  // namespace tolvenik
