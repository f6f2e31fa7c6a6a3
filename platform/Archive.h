// Small zip, tar, gzip and bzip2 routines. Each answers false with a reason in *error
// (when given) instead of raising; an archive or file is written whole or not at all.
// Unpacking refuses every entry that would land outside the target directory: absolute
// names, ".." parts, links whose target leaves the directory, hard links to anything but a
// regular file already unpacked (a hard link to a symbolic link would recreate it at another
// depth), devices and FIFOs; the other entries are unpacked and the call answers false,
// naming the refused ones. Every answer of libarchive other than OK (also its warnings, which
// is how a failed write such as a full disk is reported) fails the entry and the call; a file
// that could not be written whole (full disk, truncated archive) is removed, so no partial or
// zero-filled file is left. A damaged archive's message names the entry it broke off after.
// Archives are not padded to tar's 10 240-byte records.
#pragma once

#include <QString>

// Packs one file into a new zip archive, under its bare name.
bool ZipOneFile(const QString &zipFile, const QString &fileName, QString *error = nullptr);
// Packs every file of dir and its subdirectories whose name matches mask (patterns such as
// "*.log", several separated by ";") into one new zip archive, named relative to dir.
bool ZipFilesOfDir(const QString &zipFile, const QString &dir, const QString &mask, QString *error = nullptr);
// Creates dir when missing and unpacks every entry of the zip archive into it.
bool UnzipToDir(const QString &zipFile, const QString &dir, QString *error = nullptr);
// Unpacks a gzip file into destFile, 4096 bytes at a time.
bool GunzipFile(const QString &gzFile, const QString &destFile, QString *error = nullptr);
// Creates a tar archive with every file of dir and its subdirectories that matches mask.
bool TarFilesOfDir(const QString &tarFile, const QString &dir, const QString &mask, QString *error = nullptr);
// Extracts every entry of the tar archive into dir, creating the entries' directories first.
bool UntarToDir(const QString &tarFile, const QString &dir, QString *error = nullptr);
// Unpacks a bzip2 file into destFile, 4096 bytes at a time.
bool Bunzip2File(const QString &bz2File, const QString &destFile, QString *error = nullptr);

// True when name matches one of the ";"-separated wildcard patterns of mask.
bool MatchesFileMask(const QString &name, const QString &mask);
