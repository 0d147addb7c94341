#pragma once
// CGradeTable: seeds the grade table TABLE1_GRADE of the main database from the caption file
// table2_<CC>.cap (kind 140), [TB2_SHEET]: GRCOUNT grades (default 10), GRITEM01, GRITEM02, ... each
// "code,description,sequence" (adjacent commas count as one). A table that already holds a grade
// is left alone. Each grade is inserted in a transaction of its own, with the description as a
// bound value. An item without a number in front is skipped; a missing sequence is 0. GRCOUNT is
// bounded by the two-digit keys: at most kMaxGrades grades are read.
class CADODatabase;
class CCaptionReader;

class CGradeTable {
public:
    static constexpr int kMaxGrades = 99; // GRITEM01 ... GRITEM99
    // Returns the number of grades inserted.
    static int InitGradeTable(CADODatabase& db, const CCaptionReader& captions);
};
