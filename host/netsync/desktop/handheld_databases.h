// Whole databases to and from a handheld connected by network HotSync, as
// desktop backup and install tools move them: the list of the handheld's
// databases, a database read whole, and a database put on the handheld in
// place of one of its name.
//
// What travels: a database's header fields (name, attributes, version,
// type, creator, its three dates, modification number), its application
// info and sort info blocks, and its records with their ids, attributes and
// categories.  What does not: the header's unique-id seed (a copy read from
// the handheld gets one above every record id, which is what the seed is
// for) and the records a handheld holds as deleted (it hands out none).  A
// database put on the handheld gets the handheld's own dates.
//
// Each returns a NetworkResult (network_result.h): Ok, NotFound, the
// handheld's refusal (DeviceError) or a failed link (LinkError).
#ifndef KRV_HOST_NETSYNC_DESKTOP_HANDHELD_DATABASES_H
#define KRV_HOST_NETSYNC_DESKTOP_HANDHELD_DATABASES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/netsync/wire/dlp_commands.h"
#include "host/netsync/desktop/network_handheld.h"
#include "host/pdb/pdb_database.h"

// A database header's attribute: a resource database (an application),
// which a record database file (.pdb) cannot hold.
constexpr uint16_t kDlpResourceDatabase = 0x0001;

// The databases in the handheld's RAM, in the order it lists them.
// *databases is emptied first.  Returns Ok or a failure.
NetworkResult ListHandheldDatabases(NetworkHandheld* handheld, std::vector<DlpDatabaseInfo>* databases);

// The number of records and the bytes database `name` takes on the
// handheld.  Returns Ok, NotFound, or a failure (a handheld
// older than protocol 1.2 answers that it does not know the request).
NetworkResult ReadHandheldDatabaseSize(NetworkHandheld* handheld, const std::string& name, uint32_t* records,
                                       uint32_t* bytes);

// Reads the database `info` describes whole into *database (its header
// fields from `info`).  The database is opened for reading only and closed
// again.  Returns Ok or a failure; *database is then incomplete.
NetworkResult CopyDatabaseFromHandheld(NetworkHandheld* handheld, const DlpDatabaseInfo& info, PdbDatabase* database);

// Puts `database` on the handheld: deletes one of the same name (*replaced
// tells whether there was one), creates it anew, writes its blocks and its
// records (with their ids, attributes and categories) and closes it.  Only
// Ok means the handheld holds it whole.  When the handheld refuses
// a step, the part created is deleted again; when the link fails, the
// handheld may keep a part.  Returns Ok or a failure
// (BadArgument for a record or block the wire cannot carry).
NetworkResult CopyDatabaseToHandheld(NetworkHandheld* handheld, const PdbDatabase& database, bool* replaced);

#endif
