#pragma once
// What is wrong with the slot array of a data or small-blob page, logged once per page of the
// database by whichever walk reads the page first (the record walk, the blob reader, the extraction
// of all blobs), so that every walk skips the same slots and the log names each fault once:
//
//   Warning  "<Data page|Small-blob page> N claims C record slots, but only F fit in the page;
//            reading F."  (a count past the page)
//   Warning  "<...> N declares C record slots, but the records of its leading slots lie inside a
//            slot array that long: the count is damaged; reading the first U slots."
//   Error    "Cannot read record for PageNum=N; RecNumber=S"  (per damaged slot: offset 0 with a
//            length, an offset inside the slot array, at or past the page end or inside the record
//            of an earlier slot; the line the record walk has always given for such a slot)
//
// The slots themselves are checked by the page (pages/uDataPage.h, GetSlotCheck).

namespace tolvenik {

class TDataPage;
class TLowestDBStructure;

void ReportSlotFaults(TLowestDBStructure& lowest, const TDataPage& page);

}  // namespace tolvenik
