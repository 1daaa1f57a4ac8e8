#!/usr/bin/perl
# The independent side of the .pdb interoperability test, built on the
# Palm::PDB module:
#   palm_pdb_tool.pl check        exits 0 when Palm::PDB is usable
#   palm_pdb_tool.pl write FILE   writes the reference database
#   palm_pdb_tool.pl dump FILE    prints a database in the canonical dump
# The dump has one "key value" line per header field, then one line per
# record: "record INDEX id ID category C flags 0xF data HEX".
use strict;
use warnings;

if (@ARGV && $ARGV[0] eq 'check') {
    eval { require Palm::PDB; require Palm::Raw; 1 } or exit 1;
    exit 0;
}
require Palm::PDB;
require Palm::Raw;
Palm::Raw->import;

use constant EPOCH_1904 => 2082844800;

# Database attribute names as the module knows them, with their bits.
my @database_bits = (
    [ResDB => 0x0001], [ReadOnly => 0x0002], [AppInfoDirty => 0x0004], [Backup => 0x0008],
    [OKToInstallNewer => 0x0010], [ResetAfterInstall => 0x0020], [CopyPrevention => 0x0040],
    [Stream => 0x0080], [Hidden => 0x0100], [LaunchableData => 0x0200], [Recyclable => 0x0400],
    [Bundle => 0x0800], [Open => 0x8000],
);
my @record_bits = ([Delete => 0x80], [Dirty => 0x40], [Busy => 0x20], [Secret => 0x10]);

sub write_reference {
    my ($file) = @_;
    my $pdb = Palm::Raw->new();
    $pdb->{name} = 'KRVLog';
    $pdb->{attributes} = { Backup => 1, OKToInstallNewer => 1 };
    $pdb->{version} = 3;
    $pdb->{type} = 'DATA';
    $pdb->{creator} = 'KRVd';
    $pdb->{modnum} = 42;
    $pdb->{uniqueIDseed} = 0x00ABC000;
    $pdb->{appinfo} = join('', map { chr($_ % 256) } 0 .. 1625);
    $pdb->{sort} = "sort\x00\xFF";
    my @records = (
        { data => "\x00\x00Route 1\x005 mi\x00", category => 15, id => 0x800001, attributes => {} },
        { data => "\x21\x9A01/26/17\x00R\x00x", category => 1, id => 0x800002, attributes => { Dirty => 1, dirty => 1 } },
        { data => "\xFF", category => 0, id => 0x123456, attributes => { Secret => 1, private => 1 } },
        { data => "\x00" x 300, category => 7, id => 0xFFFFFF, attributes => { Dirty => 1, dirty => 1, Secret => 1, private => 1 } },
    );
    $pdb->append_Record(@records);
    # Set after the records, which stamp the modification time.
    $pdb->{ctime} = 3600000000 - EPOCH_1904;
    $pdb->{mtime} = 3600000123 - EPOCH_1904;
    $pdb->{baktime} = 3500000000 - EPOCH_1904;
    $pdb->Write($file) or die "cannot write $file\n";
}

sub dump_database {
    my ($file) = @_;
    my $pdb = Palm::PDB->new();
    $pdb->Load($file);
    my $attributes = 0;
    for my $bit (@database_bits) {
        $attributes |= $bit->[1] if $pdb->{attributes}{$bit->[0]};
    }
    printf "name %s\n", $pdb->{name};
    printf "attributes 0x%04X\n", $attributes;
    printf "version %d\n", $pdb->{version};
    printf "creationDate %d\n", $pdb->{ctime} + EPOCH_1904;
    printf "modificationDate %d\n", $pdb->{mtime} + EPOCH_1904;
    printf "backupDate %d\n", $pdb->{baktime} + EPOCH_1904;
    printf "modificationNumber %d\n", $pdb->{modnum};
    printf "type %s\n", $pdb->{type};
    printf "creator %s\n", $pdb->{creator};
    printf "uniqueIdSeed %d\n", $pdb->{uniqueIDseed};
    printf "appInfo %s\n", unpack('H*', defined $pdb->{appinfo} ? $pdb->{appinfo} : '');
    printf "sortInfo %s\n", unpack('H*', defined $pdb->{sort} ? $pdb->{sort} : '');
    my $index = 0;
    for my $record (@{$pdb->{records}}) {
        my $flags = 0;
        for my $bit (@record_bits) {
            $flags |= $bit->[1] if $record->{attributes}{$bit->[0]};
        }
        printf "record %d id %d category %d flags 0x%02X data %s\n", $index++, $record->{id},
            defined $record->{category} ? $record->{category} : -1, $flags, unpack('H*', $record->{data});
    }
}

my ($command, $file) = @ARGV;
die "usage: $0 check | write FILE | dump FILE\n" unless defined $command && defined $file;
if ($command eq 'write') {
    write_reference($file);
} elsif ($command eq 'dump') {
    dump_database($file);
} else {
    die "unknown command $command\n";
}
