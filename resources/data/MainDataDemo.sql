-- Demo data of the shipped main database (MAINDATA.MDB): a few rows in each code table that the
-- item editor shows as a drop-down and that the download files carry, and 300 items across the six
-- departments that refer to them. The build runs this script on the empty database made from
-- config/VrkSchema.txt (nv_makedb --data). TABLE1_GRADE stays empty so that the grades are seeded
-- from the caption file for country KR.
-- Plain SQLite statements, run in one transaction; no transaction statements here.

INSERT INTO TABLE1_DEPT (DEPT_CODE, DEPT_SPEEDKEY, DEPT_NAME) VALUES
    (1, 1, 'Meat'), (2, 2, 'Poultry'), (3, 3, 'Fish'), (4, 4, 'Cheese'), (5, 5, 'Fruit & Vegetables'),
    (6, 6, 'Bakery');

INSERT INTO TABLE1_GROUP (GROUP_CODE, GROUP_DESCRIPTION) VALUES
    (1, 'Beef'), (2, 'Pork'), (3, 'Lamb'), (4, 'Chicken'), (5, 'Sea fish'), (6, 'Hard cheese'),
    (7, 'Apples'), (8, 'Bread'), (9, 'Vegetables'), (10, 'Soft cheese'), (11, 'Pastry'), (12, 'Shellfish'),
    (13, 'Citrus');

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

INSERT INTO SHOP_STORE (STORE_NO, STORE_NAME, STORE_TEL, STORE_TEXT, STORE_CODE) VALUES
    (1, 'Demo Market', '+49 30 1234567', 'Main Street 1, 10115 Berlin', 'S01');

INSERT INTO SHOP_USER (USER_NO, USER_LEVEL, USER_NAME, USER_NICKNAME, USER_PASSWORD) VALUES
    (1, 9, 'Manager', 'MGR', '1234'), (2, 1, 'Counter staff', 'STAFF', '');

INSERT INTO SHOP_CAPTION (CAPTION_NO, CAPTION_TEXT) VALUES
    (1, 'Price/kg'), (2, 'Weight'), (3, 'Total');

-- Items: 50 products, each in six variants (PLU number = product * 10 + variant). Every code an item
-- carries names a row of its table (or is 0). Fields: ID001 department, ID002 PLU number, ID003 item
-- code, ID004 PLU type (1 weight, 2 count), ID005 unit weight (1: 1 kg), ID006 unit price in cents
-- (per kg or per piece), ID008 tax rate, ID009 group, ID010 name, ID012 tare, ID015 piece unit,
-- ID016 sell-by days, ID025 ingredient, ID035 traceability, ID055 origin, ID070 nutrition facts,
-- ID085 barcode, ID090 label message.
WITH product(n, dept, grp, name, ptype, price, tare, origin, ingredient, trace, nutrition, label, days) AS (VALUES
    (1, 1, 1, 'Beef steak', 1, 2890, 2, 1, 1, 1, 0, 1, 5),
    (2, 1, 1, 'Beef mince', 1, 1190, 2, 1, 1, 1, 1, 3, 2),
    (3, 1, 1, 'Beef roast', 1, 2290, 3, 1, 1, 1, 0, 1, 5),
    (4, 1, 1, 'Beef fillet', 1, 4990, 2, 3, 1, 2, 0, 1, 5),
    (5, 1, 1, 'Beef brisket', 1, 1590, 3, 4, 1, 0, 0, 1, 5),
    (6, 1, 2, 'Pork chops', 1, 990, 2, 1, 0, 0, 0, 3, 4),
    (7, 1, 2, 'Pork belly', 1, 890, 3, 1, 0, 0, 0, 3, 4),
    (8, 1, 2, 'Pork loin', 1, 1290, 2, 2, 0, 0, 0, 3, 4),
    (9, 1, 2, 'Pork sausages', 1, 1090, 2, 1, 2, 0, 0, 3, 6),
    (10, 1, 2, 'Bacon', 1, 1490, 1, 2, 2, 0, 0, 1, 10),
    (11, 1, 3, 'Lamb leg', 1, 2190, 3, 3, 0, 0, 0, 1, 5),
    (12, 1, 3, 'Lamb chops', 1, 2690, 2, 3, 0, 0, 0, 1, 5),
    (13, 1, 3, 'Lamb shoulder', 1, 1790, 3, 3, 0, 0, 0, 1, 5),
    (14, 2, 4, 'Chicken breast', 1, 1390, 2, 1, 0, 0, 2, 3, 3),
    (15, 2, 4, 'Chicken legs', 1, 690, 2, 1, 0, 0, 0, 3, 3),
    (16, 2, 4, 'Chicken wings', 1, 590, 2, 1, 0, 0, 0, 3, 3),
    (17, 2, 4, 'Whole chicken', 1, 490, 4, 1, 0, 0, 0, 3, 3),
    (18, 2, 4, 'Turkey breast', 1, 1590, 2, 2, 0, 0, 0, 3, 3),
    (19, 2, 4, 'Duck breast', 1, 2290, 2, 2, 0, 0, 0, 3, 3),
    (20, 3, 5, 'Salmon fillet', 1, 2490, 2, 5, 0, 0, 0, 1, 2),
    (21, 3, 5, 'Cod fillet', 1, 1990, 2, 5, 0, 0, 0, 1, 2),
    (22, 3, 5, 'Haddock', 1, 1790, 2, 5, 0, 0, 0, 1, 2),
    (23, 3, 5, 'Mackerel', 1, 990, 2, 5, 0, 0, 0, 1, 2),
    (24, 3, 12, 'Prawns', 1, 2990, 1, 2, 0, 0, 0, 2, 90),
    (25, 3, 12, 'Mussels', 1, 690, 1, 2, 0, 0, 0, 1, 2),
    (26, 4, 6, 'Cheddar', 1, 1490, 1, 2, 0, 0, 0, 1, 30),
    (27, 4, 6, 'Gouda', 1, 1290, 1, 2, 0, 0, 0, 1, 30),
    (28, 4, 6, 'Emmental', 1, 1690, 1, 2, 0, 0, 0, 1, 30),
    (29, 4, 6, 'Parmesan', 1, 2890, 1, 2, 0, 0, 0, 1, 60),
    (30, 4, 10, 'Brie', 1, 1590, 1, 2, 0, 0, 0, 1, 14),
    (31, 4, 10, 'Camembert', 1, 1390, 1, 2, 0, 0, 0, 1, 14),
    (32, 4, 10, 'Mozzarella', 1, 990, 1, 2, 0, 0, 0, 1, 10),
    (33, 5, 7, 'Apples Gala', 1, 299, 1, 4, 0, 0, 0, 0, 14),
    (34, 5, 7, 'Apples Braeburn', 1, 329, 1, 3, 0, 0, 0, 0, 14),
    (35, 5, 13, 'Oranges', 1, 249, 1, 4, 0, 0, 0, 0, 14),
    (36, 5, 13, 'Lemons', 2, 49, 0, 4, 0, 0, 0, 0, 14),
    (37, 5, 9, 'Tomatoes', 1, 399, 1, 1, 0, 0, 0, 0, 7),
    (38, 5, 9, 'Carrots', 1, 149, 1, 1, 0, 0, 0, 0, 14),
    (39, 5, 9, 'Potatoes', 1, 129, 1, 1, 0, 0, 0, 0, 30),
    (40, 5, 9, 'Onions', 1, 159, 1, 1, 0, 0, 0, 0, 30),
    (41, 5, 9, 'Cucumbers', 2, 79, 0, 1, 0, 0, 0, 0, 7),
    (42, 5, 9, 'Lettuce', 2, 99, 0, 1, 0, 0, 0, 0, 5),
    (43, 6, 8, 'White bread', 2, 249, 0, 1, 3, 0, 0, 0, 3),
    (44, 6, 8, 'Rye bread', 2, 329, 0, 1, 3, 0, 0, 0, 5),
    (45, 6, 8, 'Baguette', 2, 149, 0, 1, 3, 0, 0, 0, 1),
    (46, 6, 8, 'Bread rolls', 2, 39, 0, 1, 3, 0, 0, 0, 1),
    (47, 6, 11, 'Croissant', 2, 89, 0, 1, 3, 0, 0, 0, 1),
    (48, 6, 11, 'Apple pie', 1, 1290, 1, 1, 3, 0, 0, 0, 3),
    (49, 6, 11, 'Cinnamon bun', 2, 129, 0, 1, 3, 0, 0, 0, 2),
    (50, 6, 11, 'Cheesecake', 1, 1890, 1, 1, 3, 0, 0, 1, 3)),
variant(v, suffix, factor) AS (VALUES
    (1, '', 100), (2, ' organic', 135), (3, ' family pack', 90), (4, ' premium', 150), (5, ' value', 80),
    (6, ' small', 105))
INSERT INTO PLU_DATA (ID001, ID002, ID003, ID004, ID005, ID006, ID008, ID009, ID010, ID012, ID015, ID016, ID025,
                      ID035, ID055, ID070, ID085, ID090)
SELECT dept, n * 10 + v, printf('%07d', dept * 100000 + n * 10 + v), ptype, CASE ptype WHEN 1 THEN 1 ELSE 0 END,
       price * factor / 100, 2, grp, name || suffix, tare, CASE ptype WHEN 2 THEN 1 ELSE 0 END, days, ingredient,
       trace, origin, nutrition, CASE ptype WHEN 1 THEN 1 ELSE 3 END, label
FROM product CROSS JOIN variant
ORDER BY dept, n, v;
