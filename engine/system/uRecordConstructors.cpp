/*
 * Picks the record class for a system relation by the database's ODS pair and creates records of
 * it. A constructor's CreateRecord asks the structure for its pair and passes it to CreateFor,
 * which finds the table row for that pair and calls the factory in the relation's column. The
 * formats and pages constructors keep the same two steps but use one class for every pair. The
 * table is constant, so creating a record changes no state here.
 */
#include "system/uRecordConstructors.h"

#include <array>

#include "census/uLowestDBStructure.h"
#include "system/uRecords.h"

namespace tolvenik {
namespace {

using TRecordFactory = std::unique_ptr<TCustomRecord> (*)(TLowestDBStructure*, int32_t);

// Gives each record class a function of the same TRecordFactory signature, so that the table can
// hold plain function pointers and be built at compile time.
template <class T>
std::unique_ptr<TCustomRecord> Make(TLowestDBStructure* structure, int32_t slot) {
  return std::make_unique<T>(structure, slot);
}

// One row of the choice: the record class of every system relation for one ODS pair.
struct TChoiceRow {
  // RowFor compares the whole pair, so 10.0 and 10.1 need separate rows.
  TODSPair pair;
  // The cells of kChoice and kOtherPairs are filled in this order. They all have one type, so the
  // compiler accepts two swapped cells and the wrong record class would be created. A new member
  // needs a cell in every row, since one left out at the end becomes a null pointer.
  TRecordFactory relations, relationFields, fields, indices, indexSegments, generators, relationConstraints,
      refConstraints, database;
};

// clang-format off
constexpr std::array<TChoiceRow, 13> kChoice = {{
    {{8, 0},  Make<TRelationsRecordF10>, Make<TRelationFieldsRecordF10>, Make<TFieldsRecordF10>, Make<TIndicesRecordIB40>, Make<TIndexSegmentsRecordFB>, Make<TGeneratorsRecordFB>, Make<TRelationConstraintsRecordFB>, Make<TRefConstraintsRecordFB>, Make<TDatabaseRecordFB15>},
    {{8, 2},  Make<TRelationsRecordF10>, Make<TRelationFieldsRecordF10>, Make<TFieldsRecordF10>, Make<TIndicesRecordIB40>, Make<TIndexSegmentsRecordFB>, Make<TGeneratorsRecordFB>, Make<TRelationConstraintsRecordFB>, Make<TRefConstraintsRecordFB>, Make<TDatabaseRecordFB15>},
    {{10, 0}, Make<TRelationsRecordF10>, Make<TRelationFieldsRecordF10>, Make<TFieldsRecordF10>, Make<TIndicesRecordFB>,   Make<TIndexSegmentsRecordFB>, Make<TGeneratorsRecordFB>, Make<TRelationConstraintsRecordFB>, Make<TRefConstraintsRecordFB>, Make<TDatabaseRecordFB15>},
    {{10, 1}, Make<TRelationsRecordF15>, Make<TRelationFieldsRecordF15>, Make<TFieldsRecordF15>, Make<TIndicesRecordFB>,   Make<TIndexSegmentsRecordFB>, Make<TGeneratorsRecordFB>, Make<TRelationConstraintsRecordFB>, Make<TRefConstraintsRecordFB>, Make<TDatabaseRecordFB15>},
    {{kFirebird2Major, 0}, Make<TRelationsRecordF20>, Make<TRelationFieldsRecordF20>, Make<TFieldsRecordF20>, Make<TIndicesRecordFB>, Make<TIndexSegmentsRecordFB>, Make<TGeneratorsRecordFB>, Make<TRelationConstraintsRecordFB>, Make<TRefConstraintsRecordFB>, Make<TDatabaseRecordFB2X>},
    {{kFirebird2Major, 1}, Make<TRelationsRecordF21>, Make<TRelationFieldsRecordF21>, Make<TFieldsRecordF21>, Make<TIndicesRecordFB>, Make<TIndexSegmentsRecordFB>, Make<TGeneratorsRecordFB>, Make<TRelationConstraintsRecordFB>, Make<TRefConstraintsRecordFB>, Make<TDatabaseRecordFB2X>},
    {{kFirebird2Major, 2}, Make<TRelationsRecordF25>, Make<TRelationFieldsRecordF25>, Make<TFieldsRecordF25>, Make<TIndicesRecordFB>, Make<TIndexSegmentsRecordFB>, Make<TGeneratorsRecordFB>, Make<TRelationConstraintsRecordFB>, Make<TRefConstraintsRecordFB>, Make<TDatabaseRecordFB2X>},
    {{11, 0}, Make<TRelationsRecordI75>, Make<TRelationFieldsRecordI75>,   Make<TFieldsRecordIXE>, Make<TIndicesRecordIBXE>, Make<TIndexSegmentsRecordIB>, Make<TGeneratorsRecordIB>, Make<TRelationConstraintsRecordIBXE>, Make<TRefConstraintsRecordIBXE>, Make<TDatabaseRecordIBXE>},
    {{11, 1}, Make<TRelationsRecordI75>, Make<TRelationFieldsRecordI75>,   Make<TFieldsRecordIXE>, Make<TIndicesRecordIBXE>, Make<TIndexSegmentsRecordIB>, Make<TGeneratorsRecordIB>, Make<TRelationConstraintsRecordIBXE>, Make<TRefConstraintsRecordIBXE>, Make<TDatabaseRecordIBXE>},
    {{11, 2}, Make<TRelationsRecordI75>, Make<TRelationFieldsRecordI75>,   Make<TFieldsRecordIXE>, Make<TIndicesRecordIBXE>, Make<TIndexSegmentsRecordIB>, Make<TGeneratorsRecordIB>, Make<TRelationConstraintsRecordIBXE>, Make<TRefConstraintsRecordIBXE>, Make<TDatabaseRecordIBXE>},
    {{12, 0}, Make<TRelationsRecordI75>, Make<TRelationFieldsRecordI2009>, Make<TFieldsRecordIXE>, Make<TIndicesRecordIBXE>, Make<TIndexSegmentsRecordIB>, Make<TGeneratorsRecordIB>, Make<TRelationConstraintsRecordIBXE>, Make<TRefConstraintsRecordIBXE>, Make<TDatabaseRecordIBXE>},
    {{13, 1}, Make<TRelationsRecordI75>, Make<TRelationFieldsRecordI2009>, Make<TFieldsRecordIXE>, Make<TIndicesRecordIBXE>, Make<TIndexSegmentsRecordIB>, Make<TGeneratorsRecordIB>, Make<TRelationConstraintsRecordIBXE>, Make<TRefConstraintsRecordIBXE>, Make<TDatabaseRecordIBXE>},
    {{15, 0}, Make<TRelationsRecordIXE>, Make<TRelationFieldsRecordI2009>, Make<TFieldsRecordIXE>, Make<TIndicesRecordIBXE>, Make<TIndexSegmentsRecordIB>, Make<TGeneratorsRecordIB>, Make<TRelationConstraintsRecordIBXE>, Make<TRefConstraintsRecordIBXE>, Make<TDatabaseRecordIBXE>},
}};
// Every other pair.
constexpr TChoiceRow kOtherPairs =
    {{0, 0},  Make<TRelationsRecordF25>, Make<TRelationFieldsRecordF25>, Make<TFieldsRecordF25>, Make<TIndicesRecordFB>, Make<TIndexSegmentsRecordFB>, Make<TGeneratorsRecordFB>, Make<TRelationConstraintsRecordFB>, Make<TRefConstraintsRecordFB>, Make<TDatabaseRecordFB2X>};
// clang-format on

const TChoiceRow& RowFor(TODSPair ods) {
  // The pair must match exactly and the first match wins: 13.1 has a row, 13.0 has none and gets
  // kOtherPairs. kFirebird2Major must differ from 11, or the 11.0 to 11.2 rows would never be
  // reached.
  for (const TChoiceRow& row : kChoice)
    if (row.pair == ods) return row;
  // The pair {0, 0} in this row only fills the member; it is not compared.
  return kOtherPairs;
}

}  // namespace

// A null structure gives a default pair, which then goes through RowFor like any other.
TODSPair ODSPairOf(const TLowestDBStructure* structure) {
  return structure ? structure->GetODSPair() : TODSPair{};
}

// The member argument is the name of a TChoiceRow column, put after the dot to reach the factory
// pointer that is then called. CreateFor is static and makes a record for whatever pair the caller
// gives, while CreateRecord takes the pair from the structure. Both pass the structure and slot on
// to the record.
#define TOLVENIK_CHOSEN_BY_ODS(Constructor, member)                                                          \
  std::unique_ptr<TCustomRecord> Constructor::CreateFor(TODSPair ods, TLowestDBStructure* structure,         \
                                                        int32_t slot) {                                       \
    return RowFor(ods).member(structure, slot);                                                               \
  }                                                                                                           \
  std::unique_ptr<TCustomRecord> Constructor::CreateRecord(TLowestDBStructure* structure, int32_t slot) const { \
    return CreateFor(ODSPairOf(structure), structure, slot);                                                  \
  }

// The second argument must name the column of the same relation, as any factory column would
// compile. For relations at ODS 10.1, CreateRecord gets the pair {10, 1}, RowFor returns its row
// and the relations cell makes a TRelationsRecordF15; at 12.0 it makes a TRelationsRecordI75.
TOLVENIK_CHOSEN_BY_ODS(TRDBDatabaseRecordConstructor, database)
TOLVENIK_CHOSEN_BY_ODS(TRDBRelationsRecordConstructor, relations)
TOLVENIK_CHOSEN_BY_ODS(TRDBRelationFieldsRecordConstructor, relationFields)
TOLVENIK_CHOSEN_BY_ODS(TRDBFieldsRecordConstructor, fields)
TOLVENIK_CHOSEN_BY_ODS(TRDBGeneratorsRecordConstructor, generators)
TOLVENIK_CHOSEN_BY_ODS(TRDBIndicesRecordConstructor, indices)
TOLVENIK_CHOSEN_BY_ODS(TRDBIndexSegmentsRecordConstructor, indexSegments)
TOLVENIK_CHOSEN_BY_ODS(TRDBRelationConstraintsConstructor, relationConstraints)
TOLVENIK_CHOSEN_BY_ODS(TRDBRefConstraintsConstructor, refConstraints)

#undef TOLVENIK_CHOSEN_BY_ODS

std::unique_ptr<TCustomRecord> TRDBFormatsRecordConstructor::CreateFor(TODSPair, TLowestDBStructure* structure,
                                                                       int32_t slot) {
  // The record class does not depend on the pair; the descriptor size does, and TRDBFormatsHelper
  // works that out for itself.
  return std::make_unique<TFormatsRecord>(structure, slot);
}
std::unique_ptr<TCustomRecord> TRDBFormatsRecordConstructor::CreateRecord(TLowestDBStructure* structure,
                                                                          int32_t slot) const {
  return CreateFor(ODSPairOf(structure), structure, slot);
}

std::unique_ptr<TCustomRecord> TPagesRecordConstructor::CreateFor(TODSPair, TLowestDBStructure* structure,
                                                                  int32_t slot) {
  // One class serves every pair, so TChoiceRow has no column for RDB$PAGES.
  return std::make_unique<TPagesRecord>(structure, slot);
}
std::unique_ptr<TCustomRecord> TPagesRecordConstructor::CreateRecord(TLowestDBStructure* structure,
                                                                     int32_t slot) const {
  // CreateFor ignores this pair; passing it keeps the call the same as in the constructors that
  // use the table.
  return CreateFor(ODSPairOf(structure), structure, slot);
}

}  // namespace tolvenik
