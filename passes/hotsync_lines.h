// The lines the conduit adds to the HotSync log, each written once here.
//
// Every line starts with the conduit's name (KRV_LINE adds it).  A line
// with printf conversions is a format: the pass fills it in (%s a file's
// name, %lu a count, %d a Sync Manager error) before adding it.  The
// passes add some lines with the words of a desktop problem appended
// (passes/desktop_problem.h).  The bytes of these lines are what the user
// and the tests read: change them only on purpose.
#ifndef KRV_PASSES_HOTSYNC_LINES_H
#define KRV_PASSES_HOTSYNC_LINES_H

// Adjacent string literals join at compile time, so the argument must be a literal, and each
// constant is a single array whose bytes include the prefix.
#define KRV_LINE(text) "Korvalo - " text

// Lines without conversions are complete as they stand and take no arguments.
constexpr char LineSyncConfiguredDoNothing[] = KRV_LINE("sync configured to Do Nothing");
constexpr char LineProblemKeepingPalmLogDatAsideRestore[] =
    KRV_LINE("Problem keeping PalmLog.dat aside as Restore.dat for the restore after hard reset");
constexpr char LineHandheldResetUploadSkippedKeepDesktop[] =
    KRV_LINE("Handheld was reset; upload skipped to keep the desktop copy");
constexpr char LineHandheldNotFullyRestoredYetUpload[] =
    KRV_LINE("The handheld is not fully restored yet; upload skipped to keep the desktop copy");
constexpr char LineNewEntriesStayMarkedHandheldNext[] =
    KRV_LINE("The new entries stay marked on the handheld for the next HotSync");
constexpr char LineDesktopLogEmpty[] = KRV_LINE("File size of desktop log file is zero; automerge aborted");
constexpr char LineDesktopLogHeaderCountsDamaged[] =
    KRV_LINE("The section counts of the desktop log's header do not match its lines; correct the counts and "
             "HotSync again; automerge aborted");
constexpr char LineDesktopLogBackupProblem[] = KRV_LINE("Problem creating a backup file for desktop log");
constexpr char LineDesktopLogWriteProblem[] = KRV_LINE("Problem writing desktop log");
// The escaped quotes appear in the log as plain double quotes around the file name.
constexpr char LineDesktopLogReadProblem[] =
    KRV_LINE("Problem reading desktop log or \"PalmLog.dat\"; close the desktop program and HotSync again; "
             "automerge aborted");
constexpr char LineAutoMergeSettingUnreadable[] =
    KRV_LINE("Problem reading the AutoMerge setting (\"MergeLog.txt\", the registry or \"KRVWIN.INI\"); nothing "
             "was merged or changed; HotSync again; automerge aborted");
constexpr char LineAutoMergeLogNotAFile[] =
    KRV_LINE("Log specified by AutoMerge is not a file; name the desktop log in \"MergeLog.txt\"; automerge "
             "aborted");
constexpr char LineLogSpecifiedByAutoMergeNotFound[] = KRV_LINE("Log specified by AutoMerge not found");
// Its one %s is the desktop log's name, which appears inside quotes.
constexpr char LineUploadedEntriesMergedInto[] = KRV_LINE("Uploaded entries merged into \"%s\"");
constexpr char LineNoNewEntriesAutomerge[] = KRV_LINE("No new entries to automerge");
constexpr char LineAutoMergeHasNotBeenActivated[] = KRV_LINE("AutoMerge has not been activated");
constexpr char LineUpdatedSportsKeywordsHandheld[] = KRV_LINE("Updated sports & keywords on handheld");
constexpr char LineProblemCreatingDatabaseHandheldUnit[] = KRV_LINE("Problem creating database on handheld unit");
constexpr char LineDatabaseCreatedHandheldUnit[] = KRV_LINE("Database created on handheld unit");
// The first %s is the problem and the second is what waits; a semicolon and a space join them.
constexpr char LineProblemAndWhatWaits[] = KRV_LINE("%s; %s");
// The %s follows "restored" with no space, so the text filled in must carry its own leading
// punctuation or space.
constexpr char LineHandheldNotFullyRestored[] = KRV_LINE("The handheld was not fully restored%s");
// The %s names the file whose remaining entries were being read.
constexpr char LineProblemReadingEntriesNotYetHandheld[] =
    KRV_LINE("Problem reading %s; the entries not yet on the handheld wait for the next HotSync");
// The arguments are ordered: the Sync Manager error as an int for %d, then the file's name for %s.
constexpr char LineProblemReadingRecordsHandheldUnitError[] =
    KRV_LINE("Problem reading records on handheld unit (error %d); %s was not loaded and waits for the next "
             "HotSync");
constexpr char LineProblemRenamingDownloadFileEntriesAre[] =
    KRV_LINE("Problem renaming download file; its entries are on the handheld and will not be loaded again");
constexpr char LineProblemReadingSportsHandheldUnitNot[] =
    KRV_LINE("Problem reading sports on handheld unit; %s was not loaded and waits for the next HotSync");
// The %s is the download file's name.
constexpr char LineHoldsNoEntryLineNothingLoaded[] = KRV_LINE("%s holds no entry line; nothing was loaded");
// %lu takes an unsigned long, so the count must be passed as one.
constexpr char LineDownloadedNewEntries[] = KRV_LINE("Downloaded %lu new entries");
// Three conversions in order: the count of skipped lines, the file's name, and the first such
// line, which is shown in quotes.
constexpr char LineEntryLinesHaveDateThatNames[] =
    KRV_LINE("%lu entry lines of %s have a date that names no day and were not loaded; the first: \"%s\"");
// One %lu count and nothing else to fill in.
constexpr char LineEntriesDatedAfter2031StoredWithout[] =
    KRV_LINE("%lu entries dated after 2031 stored without a handheld date");
constexpr char LineLinesTooLongHandheldWereShortened[] =
    KRV_LINE("%lu lines too long for the handheld were shortened to fit");
// The count comes first, then the name of the file in which the entries wait.
constexpr char LineHandheldFullEntriesWereNotLoaded[] =
    KRV_LINE("The handheld is full: %lu entries were not loaded and wait in %s; delete old entries on the "
             "handheld, then synchronize again");
// Only the file's name is filled in; this form gives no count, unlike the line above.
constexpr char LineHandheldFullRestNotLoadedDelete[] =
    KRV_LINE("The handheld is full: the rest of %s was not loaded; delete old entries on the handheld, then "
             "synchronize again");
// An unsigned long count, then the file's name.
constexpr char LineEntriesWereNotLoadedWaitNext[] =
    KRV_LINE("%lu entries were not loaded and wait in %s for the next HotSync");
constexpr char LineRestNotLoadedWaitsNextHotSync[] =
    KRV_LINE("The rest of %s was not loaded and waits for the next HotSync");
// The %d takes the handheld's error as an int.
constexpr char LineProblemWritingRoutesHandheldUnitError[] =
    KRV_LINE("Problem writing routes on handheld unit (error %d); use \"Download desktop log to handheld\" again");
constexpr char LineProblemUpdatingSportsKeywordsHandheld[] = KRV_LINE("Problem updating sports & keywords on handheld");
constexpr char LineNotLoadedUseDownloadDesktopLog[] =
    KRV_LINE("%s was not loaded; use \"Download desktop log to handheld\" again");
constexpr char LineChangedWhileLoadedSynchronizeAgain[] = KRV_LINE("%s changed while it was loaded; synchronize again");
// The %s is the download file; the line also states that the handheld was left unchanged.
constexpr char LineHoldsNoHeaderOrEntryLine[] =
    KRV_LINE("%s holds no header or entry line that can be loaded (its section counts may not match its lines); "
             "nothing was changed on the handheld");
// The first %s is the file read in the HotSync folder, the second the download file that waits.
constexpr char LineProblemReadingHotSyncFolderWaitsNext[] =
    KRV_LINE("Problem reading %s in the HotSync folder; %s waits for the next HotSync");
// The count of entries is skipped, then the file they came from.
constexpr char LineEntriesWereLoadedByEarlierHotSync[] =
    KRV_LINE("%lu entries of %s were loaded by an earlier HotSync and are not loaded again");
// Two names in order: the HotSync-folder file that could not be written, then the download file
// left unloaded.
constexpr char LineProblemWritingHotSyncFolderNotLoaded[] =
    KRV_LINE("Problem writing %s in the HotSync folder; %s was not loaded and waits for the next HotSync");
// Its one %lu counts entries changed on the handheld that are not yet uploaded.
constexpr char LineEntriesChangedHandheldHaveNotBeen[] =
    KRV_LINE("%lu entries changed on the handheld have not been uploaded; nothing was purged: synchronize first, "
             "then download the desktop log to the handheld again");
// Two names: the HotSync-folder file that could not be deleted, then the file that waits.
constexpr char LineProblemDeletingHotSyncFolderNothingPurged[] =
    KRV_LINE("Problem deleting %s in the HotSync folder; nothing was purged, and %s waits for the next HotSync");
constexpr char LineProblemPurgingEntriesHandheldUnit[] = KRV_LINE("Problem purging entries on handheld unit");
constexpr char LinePurgedExistingEntriesHandheldUnit[] = KRV_LINE("Purged existing entries on handheld unit");
// The same argument order as the other HotSync-folder lines: the written file first, then the
// download file.
constexpr char LineProblemWritingHotSyncFolderEntriesWere[] =
    KRV_LINE("Problem writing %s in the HotSync folder; the entries of %s were not loaded and wait for the next "
             "HotSync");
// One %lu: the number of routes left out of the restore.
constexpr char LineRoutesWereNotRestoredBecauseHandheld[] =
    KRV_LINE("%lu routes were not restored because the handheld already holds entries; use \"Download desktop log "
             "to handheld\" to bring them back");
// One %lu: the number of PalmLog.dat entries that were found already on the handheld.
constexpr char LineEntriesPalmLogDatWereAlreadyHandheld[] =
    KRV_LINE("%lu entries of PalmLog.dat were already on the handheld and were not loaded again");
constexpr char LineOnlyEntriesLastUploadWereRestored[] =
    KRV_LINE("Only the entries of the last upload were restored; use \"Download desktop log to handheld\" to "
             "bring back the whole log");
constexpr char LineDownloadFileEmpty[] = KRV_LINE("Download file was empty");
// The %s is the path found in the download file's place.
constexpr char LineNotRegularFileCannotLoadedPut[] =
    KRV_LINE("%s is not a regular file and cannot be loaded; put the desktop program's file in its place");
// The %s names the file that could not be opened.
constexpr char LineProblemOpeningCloseAnyProgramThat[] =
    KRV_LINE("Problem opening %s; close any program that uses it, then synchronize again");
constexpr char LineProblemLookingRestoreDatHotSyncFolder[] =
    KRV_LINE("Problem looking for Restore.dat in the HotSync folder; nothing was loaded, and an unfinished "
             "restore waits for the next HotSync");
constexpr char LineRestoringDataFromPalmLogDatAfter[] = KRV_LINE("Restoring data from PalmLog.dat after hard reset");
constexpr char LineProblemRenamingRestoreDatBackPalmLog[] =
    KRV_LINE("Problem renaming Restore.dat back to PalmLog.dat; the restore is checked again at the next HotSync");
// Fixed text; it describes the same case as DownloadOutcome::PathTooLong, in which nothing is
// loaded.
constexpr char LineProblemLoadingDownloadFilePathHotSync[] =
    KRV_LINE("Problem loading the download file: the path of the HotSync user folder is too long; nothing was "
             "loaded");
constexpr char LineDownloadDatWaitsUntilHandheldRestored[] =
    KRV_LINE("Download.dat waits until the handheld is restored");
constexpr char LineCreatedDefaultMergeLogTxtFile[] = KRV_LINE("Created default \"MergeLog.txt\" file");
constexpr char LineOpenDatabaseProblem[] = KRV_LINE("Problem opening database on handheld unit");
constexpr char LineCreateFileProblem[] = KRV_LINE("Problem creating file on desktop");
constexpr char LineWriteFileProblem[] = KRV_LINE("Problem writing file on desktop");
constexpr char LineUploadBackupProblem[] = KRV_LINE("Problem keeping \"PalmLog.dat\" as \"PalmLog.bak\"");
constexpr char LineUploadReadProblem[] =
    KRV_LINE("Problem reading entries from handheld; \"PalmLog.dat\" was not changed and the entries stay marked "
             "for the next HotSync");
constexpr char LineFinishUploadProblem[] =
    KRV_LINE("Problem clearing the change marks on handheld; the same entries will be uploaded again at the next "
             "HotSync");
// Unlike the other counts, this one uses %u, so its count is an unsigned int; the second argument
// is the file name, shown in quotes.
constexpr char LineUploadedNewEntries[] = KRV_LINE("Uploaded %u new entries to \"%s\"");

#endif
