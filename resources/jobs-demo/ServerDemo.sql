-- Demo rows of the server database (PostgreSQL): new prices and names for some of the demo main
-- database's items, two items the shop does not have yet, and rows for copy jobs D and E.
-- Run by nv_makedb --connection after ServerSchema.txt; no transaction statements here.

INSERT INTO PLU_DATA (ID001, ID002, ID006, ID010) VALUES
    (1, 11, 2990, 'Beef steak'),
    (1, 12, 3999, 'Beef steak organic'),
    (1, 13, 2650, 'Beef steak family pack'),
    (2, 900, 1490, 'Chicken''s wings'),
    (2, 901, 1590, 'Chicken thighs');

INSERT INTO SYNC_IN (SYNC_KIND, SYNC_DEPT, SYNC_PLU, SYNC_TEXT, SYNC_VALUE) VALUES
    (1, 1, 11, 'Offer of the week', 2690),
    (2, 1, 12, 'Regional', 1);
