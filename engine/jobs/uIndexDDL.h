#pragma once
// The index and constraint DDL of a database, written from the lists of its system relations:
//
//   /* Primary Keys */            ALTER TABLE t ADD [CONSTRAINT c] PRIMARY KEY (cols);
//   /* Unique Constraints */      ALTER TABLE t ADD [CONSTRAINT c] UNIQUE (cols);
//   /* Foreign Keys */            ALTER TABLE t ADD [CONSTRAINT c] FOREIGN KEY (cols) REFERENCES r (cols) [rules];
//   /* Indices */                 CREATE [UNIQUE] [DESCENDING] INDEX i ON t (cols); [ALTER INDEX i INACTIVE;]
//
// A constraint named by the server ("INTEG_" and a number) is added without its name. A statement
// whose columns (or reference) cannot be found is logged and left out.

#include <string>
#include <vector>

#include "system/uSystemLists.h"

namespace tolvenik {

// The lists the DDL is written from; marking constraint indices and filling the references change
// the index and ref-constraint rows.
struct TIndexLists {
  std::vector<TIndexRow>& indices;                           // sorted by index name
  const std::vector<TIndexSegmentRow>& segments;             // sorted by index name, then position
  const std::vector<TRelationConstraintRow>& relationConstraints;  // sorted by constraint name
  std::vector<TRefConstraintRow>& refConstraints;            // sorted by constraint name
};

// The name as DDL writes it: in double quotes with inner double quotes doubled when quote is set,
// else as it is.
[[nodiscard]] std::string SqlName(const std::string& name, bool quote);
// "INTEG_" (any letter case) followed by an integer: a name the server generated.
[[nodiscard]] bool IsIntegConstraintName(const std::string& name);
// The columns of an index (matched exactly by name), in position order, separated by ", ".
void IndexSegmentsText(const std::vector<TIndexSegmentRow>& segments, const std::string& indexName, bool quote,
                       std::string& text);
// PUREINDEX := false on the index of every primary-key, foreign-key and unique constraint.
void MarkConstraintIndices(TIndexLists& lists);
// ConstraintRegerence of every ref constraint: the referenced relation and columns, then the
// ON UPDATE / ON DELETE rules that are not RESTRICT, then ";".
void FillConstraintReferences(TIndexLists& lists, bool quoteNames);
// The three constraint blocks; foreign keys take the texts of FillConstraintReferences.
void ExtractConstraintsDDL(const TIndexLists& lists, std::vector<std::string>& lines, bool quoteNames);
// Marks, fills the references, then the constraint blocks and the index block.
void ExtractIndicesDDL(TIndexLists& lists, std::vector<std::string>& lines, bool quoteNames);

}  // namespace tolvenik
