/* Ids of the toy module's resources, shared by its script and the tests
   that read them back.  Preprocessor definitions only. */
#ifndef PELKOR_TOY_RESOURCE_IDS_H
#define PELKOR_TOY_RESOURCE_IDS_H

#define IDD_TOY_PANEL 300
#define IDI_TOY_ICON 301
#define IDD_TOY_PLAIN 302

#define IDC_TOY_CREATE 310
#define IDC_TOY_CANCEL 311
#define IDC_TOY_LIST 312
#define IDC_TOY_CONTACT 313
#define IDC_TOY_TANGENT 314
#define IDC_TOY_CURVATURE 315
#define IDC_TOY_LOOSE 316
#define IDC_TOY_BOUNDARY 317
#define IDC_TOY_SLIDER 318
#define IDC_TOY_SEPARATOR 319
#define IDC_TOY_FLOW 320
#define IDC_TOY_HELP 321
#define IDC_TOY_PLAIN_SLIDER 322

#define IDD_TOY_PATCH 340
#define IDC_TOY_PATCH_LIST 341
#define IDC_TOY_PATCH_CREATE 342
#define IDC_TOY_PATCH_CANCEL 343

#define IDS_TOY_PROMPT 330
#define IDS_TOY_FAILURE 331
#define IDS_TOY_QUOTED 332
#define IDS_TOY_CURVE 333

#endif
