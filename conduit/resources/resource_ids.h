// Resource identifiers of the conduit library: the action dialog's template,
// its controls and the four pictures beside its radio buttons.  Only
// #defines, so that both the resource compiler and C++ can include it.
#ifndef KRV_CONDUIT_RESOURCE_IDS_H
#define KRV_CONDUIT_RESOURCE_IDS_H

#define ActionDialogTemplate 107

// Pictures; the one for button 404 + i is ActionBitmapFirst + i.
#define ActionBitmapFirst 103
#define ActionBitmapCount 4

// Controls of the action dialog.
#define ActionOkButton 1
#define ActionCancelButton 2
#define ActionGroupBox 403
#define ActionSynchronizeButton 404
#define ActionDownloadButton 405
#define ActionUploadButton 406
#define ActionNothingButton 407
#define ActionDefaultCheckBox 411

#endif
