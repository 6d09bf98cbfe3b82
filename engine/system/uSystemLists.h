#pragma once
// The lists the high-level structure builds from the system relations: plain rows, each field the
// list column of the same name (RDB$GENERATOR_ID -> generatorId, ...). Rows are kept in the order
// of the list's index.

#include <cstdint>
#include <string>

namespace tolvenik {

// The relation-fields list: one field of one relation, with its domain's type. Ordered by
// relation id, then field id; that pair is unique. A field's relation and domain are found by
// their exact names, or, where no name matches exactly, by a name that differs in letter case
// alone (quoted names make T and "t" two relations).
struct TRelationFieldRow {
  int32_t relationId = 0;     // RDB$RELATION_ID
  std::string fieldName;      // RDB$FIELD_NAME
  int32_t fieldId = 0;        // RDB$FIELD_ID
  int32_t fieldPosition = 0;  // RDB$FIELD_POSITION
  int32_t fieldType = 0;      // RDB$FIELD_TYPE
  int32_t fieldLength = 0;    // RDB$FIELD_LENGTH
  int32_t fieldScale = 0;     // RDB$FIELD_SCALE
  int32_t fieldSubType = 0;   // RDB$FIELD_SUB_TYPE
  std::string fieldSource;    // RDB$FIELD_SOURCE
  std::string relationName;   // RDB$RELATION_NAME
};

// The generators list, ordered by generator id; the id is unique.
struct TGeneratorRow {
  int32_t generatorId = 0;    // RDB$GENERATOR_ID
  std::string generatorName;  // RDB$GENERATOR_NAME
  int32_t systemFlag = 0;     // RDB$SYSTEM_FLAG
};

// The indices list, ordered by index name.
struct TIndexRow {
  std::string indexName;      // RDB$INDEX_NAME, never empty
  std::string relationName;   // RDB$RELATION_NAME
  int32_t indexId = 0;        // RDB$INDEX_ID
  int32_t uniqueFlag = 0;     // RDB$UNIQUE_FLAG
  int32_t segmentCount = 0;   // RDB$SEGMENT_COUNT
  int32_t indexInactive = 0;  // RDB$INDEX_INACTIVE
  int32_t indexType = 0;      // RDB$INDEX_TYPE (not 0: descending)
  std::string foreignKey;     // RDB$FOREIGN_KEY
  int32_t systemFlag = 0;     // RDB$SYSTEM_FLAG
  bool pureIndex = true;      // PUREINDEX: false when a constraint owns the index
};

// The index-segments list, ordered by index name, then position.
struct TIndexSegmentRow {
  std::string indexName;      // RDB$INDEX_NAME, never empty
  std::string fieldName;      // RDB$FIELD_NAME
  int32_t fieldPosition = 0;  // RDB$FIELD_POSITION
};

// The relation-constraints list, ordered by constraint name.
struct TRelationConstraintRow {
  std::string constraintName;  // RDB$CONSTRAINT_NAME, never empty
  std::string constraintType;  // RDB$CONSTRAINT_TYPE
  std::string relationName;    // RDB$RELATION_NAME
  std::string indexName;       // RDB$INDEX_NAME
};

// The ref-constraints list, ordered by constraint name.
struct TRefConstraintRow {
  std::string constraintName;       // RDB$CONSTRAINT_NAME, never empty
  std::string constNameUq;          // RDB$CONST_NAME_UQ
  std::string matchOption;          // RDB$MATCH_OPTION
  std::string updateRule;           // RDB$UPDATE_RULE
  std::string deleteRule;           // RDB$DELETE_RULE
  std::string constraintRegerence;  // ConstraintRegerence: the REFERENCES text, see FillConstraintReferences
};

}  // namespace tolvenik
