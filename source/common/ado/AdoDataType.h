#pragma once
// The provider's codes for column data types, field attributes and schema rowsets, shared by the
// connection, the recordset, the command and the type mapping of declared column types.

// Provider data type codes (GetFieldInfo, CADOParameter types, OpenSchema's DATA_TYPE).
enum AdoDataType {
    adEmpty = 0,
    adSmallInt = 2,
    adInteger = 3,
    adSingle = 4,
    adDouble = 5,
    adCurrency = 6,
    adDate = 7,
    adBSTR = 8,
    adBoolean = 11,
    adVariant = 12,
    adDecimal = 14,
    adTinyInt = 16,
    adUnsignedTinyInt = 17,
    adUnsignedInt = 19,
    adBigInt = 20,
    adBinary = 128,
    adNumeric = 131,
    adDBTimeStamp = 135,
    adVarChar = 200,
    adLongVarChar = 201,
    adVarWChar = 202,
    adLongVarWChar = 203,
    adVarBinary = 204,
    adLongVarBinary = 205,
};

// Field attribute bits (GetFieldInfo).
enum AdoFieldAttribute {
    adFldUpdatable = 0x4,
    adFldFixed = 0x10,
    adFldIsNullable = 0x20,
    adFldMayBeNull = 0x40,
    adFldLong = 0x80,
};

// Schema rowsets (OpenSchema).
enum AdoSchema { adSchemaColumns = 4, adSchemaTables = 20 };
