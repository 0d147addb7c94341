-- Demo data of the shipped main database (MAINDATA.MDB): a few rows in each code table that the
-- item editor shows as a drop-down and that the download files carry. The build runs this script on
-- the empty database made from config/VrkSchema.txt (nv_makedb --data). Items are not included;
-- TABLE1_GRADE stays empty so that the grades are seeded from the caption file for country KR.
-- Plain SQLite statements, run in one transaction; no transaction statements here.

INSERT INTO TABLE1_DEPT (DEPT_CODE, DEPT_SPEEDKEY, DEPT_NAME) VALUES
    (1, 1, 'Meat'), (2, 2, 'Poultry'), (3, 3, 'Fish'), (4, 4, 'Cheese'), (5, 5, 'Fruit & Vegetables'),
    (6, 6, 'Bakery');

INSERT INTO TABLE1_GROUP (GROUP_CODE, GROUP_DESCRIPTION) VALUES
    (1, 'Beef'), (2, 'Pork'), (3, 'Lamb'), (4, 'Chicken'), (5, 'Sea fish'), (6, 'Hard cheese'),
    (7, 'Apples'), (8, 'Bread');

-- TAXRATE_TYPE 0 included in the price, 1 added to the price; TAXRATE_RATIO in hundredths of a percent.
INSERT INTO TABLE1_TAXRATE (TAXRATE_CODE, TAXRATE_TYPE, TAXRATE_RATIO) VALUES
    (1, 0, 0), (2, 0, 700), (3, 0, 1900), (4, 1, 1000);

-- TARE_TYPE 0 fixed weight; TARE_VALUE in grams.
INSERT INTO TABLE1_TARE (TARE_CODE, TARE_TYPE, TARE_VALUE, TARE_NAME) VALUES
    (1, 0, 5, 'Paper'), (2, 0, 12, 'Tray small'), (3, 0, 20, 'Tray large'), (4, 0, 35, 'Box');

INSERT INTO TABLE1_ORIGIN (ORIGIN_CODE, ORIGIN_TEXT) VALUES
    (1, 'Domestic'), (2, 'European Union'), (3, 'New Zealand'), (4, 'Argentina'), (5, 'Norway');

INSERT INTO TABLE1_PCSUNIT (PCSUNIT_CODE, PCSUNIT_UNIT) VALUES
    (1, 'pcs'), (2, 'pack'), (3, 'box'), (4, 'btl');

INSERT INTO TABLE1_LABEL (LABEL_CODE, LABEL_MESSAGE) VALUES
    (1, 'Keep refrigerated'), (2, 'Keep frozen'), (3, 'Cook thoroughly'),
    (4, 'Best before' || char(13) || char(10) || 'see label');

-- BARCODE_TYPE 0 EAN-13, 1 EAN-8; BARCODE_FORMAT: F flag, D department, P PLU number, W weight, C check digit.
INSERT INTO TABLE1_BARCODE (BARCODE_NUM, BARCODE_TYPE, BARCODE_FORMATNUM, BARCODE_DESCRIPTION, BARCODE_FORMAT) VALUES
    (1, 0, 1, 'Weight EAN-13', 'FFPPPPPWWWWWC'),
    (2, 0, 2, 'Price EAN-13', 'FFPPPPPVVVVVC'),
    (3, 1, 3, 'Count EAN-8', 'FFPPPPPC');

INSERT INTO INGREDIENT (INGREDIENT_CODE, INGREDIENT_TEXT) VALUES
    (1, 'Beef 100%'),
    (2, 'Pork, salt, pepper, garlic'),
    (3, 'Wheat flour, water, yeast, salt' || char(13) || char(10) || 'May contain traces of sesame.');

INSERT INTO COUNTRY (COUNTRY_CODE, COUNTRY_TEXT) VALUES
    (1, 'Germany'), (2, 'France'), (3, 'Ireland'), (4, 'New Zealand');

INSERT INTO SLAUGHTERHOUSE (SLAUGHTERHOUSE_CODE, COUNTRY_CODE, SLAUGHTERHOUSE_TEXT) VALUES
    (1, 1, 'DE 1234 EG'), (2, 2, 'FR 56.789.012 CE'), (3, 3, 'IE 345 EC');

INSERT INTO CUTTING_HALL (CUTTING_HALL_CODE, COUNTRY_CODE, CUTTING_HALL_TEXT) VALUES
    (1, 1, 'DE 5678 EG'), (2, 2, 'FR 12.345.678 CE');

INSERT INTO TRACEABILITY (TRACEABILITY_CODE, COUNTRY_CODE_BORN, COUNTRY_CODE_BRED, SLAUGHTERHOUSE_CODE,
                          CUTTING_HALL_CODE, TRACEABILITY_TEXT) VALUES
    (1, 1, 1, 1, 1, 'Born, bred and slaughtered in Germany'),
    (2, 3, 2, 2, 2, 'Born in Ireland, bred in France');

-- Nutrition values per BASE_SIZE grams: calories in kcal, the rest in tenths of a gram or milligrams.
INSERT INTO NUTRITION_FACT (NUTRITION_FACT_CODE, NUTRITION_FACT_TYPE, NUTRITION_FACT_DESCRIPTION,
    NUTRITION_FACT_CALORIES, NUTRITION_FACT_CALORIESFAT, NUTRITION_FACT_TOTAL_FAT,
    NUTRITION_FACT_SATURATED_FAT, NUTRITION_FACT_CHOLESTEROLE, NUTRITION_FACT_SODIUM,
    NUTRITION_FACT_CARBOHYDRATE, NUTRITION_FACT_DIETARY_FIBERS, NUTRITION_FACT_SUGARS,
    NUTRITION_FACT_PROTEIN, NUTRITION_FACT_VITAMINA, NUTRITION_FACT_CALCLUM, NUTRITION_FACT_VITAMINC,
    NUTRITION_FACT_IRON, NUTRITION_FACT_ETC, NUTRITION_FACT_BASE_SIZE, NUTRITION_FACT_SERVING_SIZE,
    NUTRITION_FACT_UNIT, NUTRITION_FACT_SERVING_SIZE_TXT, NUTRITION_FACT_SERVING_PER) VALUES
    (1, 0, 'Beef mince', 250, 150, 170, 70, 70, 66, 0, 0, 0, 260, 0, 2, 0, 3, 0, 100, 100, 0, '100 g', '4'),
    (2, 0, 'Chicken breast', 110, 10, 12, 3, 58, 45, 0, 0, 0, 230, 0, 1, 0, 1, 0, 100, 150, 0, '150 g', '2');

INSERT INTO SHOP_STORE (STORE_NO, STORE_NAME, STORE_TEL, STORE_TEXT) VALUES
    (1, 'Demo Market', '+49 30 1234567', 'Main Street 1, 10115 Berlin');

INSERT INTO SHOP_USER (USER_NO, USER_LEVEL, USER_NAME, USER_NICKNAME, USER_PASSWORD) VALUES
    (1, 9, 'Manager', 'MGR', '1234'), (2, 1, 'Counter staff', 'STAFF', '');

INSERT INTO SHOP_CAPTION (CAPTION_NO, CAPTION_TEXT) VALUES
    (1, 'Price/kg'), (2, 'Weight'), (3, 'Total');
