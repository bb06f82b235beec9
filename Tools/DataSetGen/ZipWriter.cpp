/*
 * Builds zip archives in memory, with every entry stored uncompressed, and maps a generated data
 * set onto package entries. For each entry, BuildZip appends a local header, the name and the raw
 * data to the output, and meanwhile builds the matching central-directory record in a second
 * buffer. After the last entry it appends that buffer and the end record. Fixed timestamps and
 * mode bits mean the bytes depend only on the entries passed in. PackageEntries picks and orders
 * the data set files, BuildPackage zips them, and WritePackage puts the result on disk.
 */
#include "DataSetGen.h"

#include <array>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace talmero::gen
{
namespace
{

// 2024-01-01 00:00:00 in DOS form, so that packages do not depend on the clock.
constexpr std::uint16_t kDosTime = 0;
// DOS date packing: years since 1980 in bits 9-15, month in bits 5-8, day in bits 0-4.
constexpr std::uint16_t kDosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;

// High byte 3 marks the Unix host, so readers take the upper half of the external attributes as a
// Unix mode; low byte 20 is spec version 2.0.
constexpr std::uint16_t kMadeByUnix = (3 << 8) | 20;
// General-purpose bit 11 tells readers the name is UTF-8; it is set only for names with non-ASCII
// bytes.
constexpr std::uint16_t kFlagUtf8Name = 1 << 11;

// Octal Unix st_mode values: type bits plus permissions, shifted into the upper 16 bits of the
// external attributes.
constexpr std::uint32_t kModeFile = 0100644;
constexpr std::uint32_t kModeDir = 0040755;
constexpr std::uint32_t kModeLink = 0120777;
// MS-DOS directory attribute in the low byte, for readers that ignore the Unix mode.
constexpr std::uint32_t kMsDosDirAttr = 0x10;

// Little-endian; only the low 16 bits of V are written.
void Put16(std::vector<std::uint8_t>& Out, std::uint32_t V)
{
    Out.push_back(static_cast<std::uint8_t>(V));
    Out.push_back(static_cast<std::uint8_t>(V >> 8));
}

void Put32(std::vector<std::uint8_t>& Out, std::uint32_t V)
{
    Put16(Out, V & 0xFFFF);
    Put16(Out, V >> 16);
}

// Every size and offset field is 32 bits, so larger values throw instead of being truncated into a
// corrupt header.
std::uint32_t Narrow32(std::size_t V)
{
    if (V > std::numeric_limits<std::uint32_t>::max())
    {
        throw std::length_error("zip: entry or archive too large without zip64");
    }
    return static_cast<std::uint32_t>(V);
}

bool HasNonAscii(const std::string& S)
{
    for (unsigned char C : S)
    {
        if (C >= 0x80)
        {
            return true;
        }
    }
    return false;
}

// The table is built once, on the first call; function-local static initialisation is thread-safe
// in C++11.
const std::array<std::uint32_t, 256>& CrcTable()
{
    static const std::array<std::uint32_t, 256> Table = []
    {
        std::array<std::uint32_t, 256> T{};
        for (std::uint32_t N = 0; N < 256; ++N)
        {
            std::uint32_t C = N;
            for (int K = 0; K < 8; ++K)
            {
                // Reflected CRC-32 polynomial, the one zip uses.
                C = (C & 1) ? 0xEDB88320u ^ (C >> 1) : C >> 1;
            }
            T[N] = C;
        }
        return T;
    }();
    return Table;
}

} // namespace

// Standard zip CRC-32, preset to all ones and inverted at the end. An empty input gives 0, and
// "123456789" gives the usual check value 0xCBF43926.
std::uint32_t Crc32(const std::uint8_t* Data, std::size_t Size)
{
    const auto& T = CrcTable();
    std::uint32_t C = 0xFFFFFFFFu;
    for (std::size_t I = 0; I < Size; ++I)
    {
        C = T[(C ^ Data[I]) & 0xFF] ^ (C >> 8);
    }
    return C ^ 0xFFFFFFFFu;
}

ZipEntry ZipEntry::File(std::string Name, const std::string& Text)
{
    return {std::move(Name), std::vector<std::uint8_t>(Text.begin(), Text.end()), ZipEntryKind::File,
            std::nullopt};
}

ZipEntry ZipEntry::File(std::string Name, std::vector<std::uint8_t> Bytes)
{
    return {std::move(Name), std::move(Bytes), ZipEntryKind::File, std::nullopt};
}

// Appends '/' when missing, because zip readers recognise directories by the trailing slash. For
// example, "Data" becomes "Data/" and an empty name becomes "/".
ZipEntry ZipEntry::Directory(std::string Name)
{
    if (Name.empty() || Name.back() != '/')
    {
        Name += '/';
    }
    return {std::move(Name), {}, ZipEntryKind::Directory, std::nullopt};
}

// The link target becomes the entry's data; only the Unix mode chosen in BuildZip marks the entry
// as a link.
ZipEntry ZipEntry::Symlink(std::string Name, const std::string& Target)
{
    return {std::move(Name), std::vector<std::uint8_t>(Target.begin(), Target.end()), ZipEntryKind::Symlink,
            std::nullopt};
}

std::vector<std::uint8_t> BuildZip(const std::vector<ZipEntry>& Entries)
{
    // Both entry counts in the end record are 16-bit fields.
    if (Entries.size() > 0xFFFF)
    {
        throw std::length_error("zip: too many entries without zip64");
    }
    std::vector<std::uint8_t> Out;
    std::vector<std::uint8_t> Central;
    for (const ZipEntry& E : Entries)
    {
        if (E.Name.size() > 0xFFFF)
        {
            throw std::length_error("zip: entry name too long");
        }
        // Offset of this entry's local header, which the central record must point back to.
        const std::uint32_t Offset = Narrow32(Out.size());
        const std::uint32_t Size = Narrow32(E.Data.size());
        const std::uint32_t Crc = Crc32(E.Data.data(), E.Data.size());
        const bool IsDir = E.Kind == ZipEntryKind::Directory;
        // Version needed to extract: 2.0 for directories, 1.0 for plain stored files.
        const std::uint16_t Needed = IsDir ? 20 : 10;
        const std::uint16_t Flags = HasNonAscii(E.Name) ? kFlagUtf8Name : 0;
        const std::uint32_t Mode =
            IsDir ? kModeDir : (E.Kind == ZipEntryKind::Symlink ? kModeLink : kModeFile);

        Put32(Out, 0x04034b50);
        Put16(Out, Needed);
        Put16(Out, Flags);
        Put16(Out, 0); // stored
        Put16(Out, kDosTime);
        Put16(Out, kDosDate);
        Put32(Out, Crc);
        Put32(Out, Size);
        // DeclaredSize replaces only the uncompressed-size field here and in the central record.
        // The CRC and compressed size still describe the real data.
        Put32(Out, E.DeclaredSize.value_or(Size));
        Put16(Out, static_cast<std::uint32_t>(E.Name.size()));
        Put16(Out, 0);
        Out.insert(Out.end(), E.Name.begin(), E.Name.end());
        Out.insert(Out.end(), E.Data.begin(), E.Data.end());

        Put32(Central, 0x02014b50);
        Put16(Central, kMadeByUnix);
        Put16(Central, Needed);
        Put16(Central, Flags);
        Put16(Central, 0);
        Put16(Central, kDosTime);
        Put16(Central, kDosDate);
        Put32(Central, Crc);
        Put32(Central, Size);
        Put32(Central, E.DeclaredSize.value_or(Size));
        Put16(Central, static_cast<std::uint32_t>(E.Name.size()));
        Put16(Central, 0); // extra
        Put16(Central, 0); // comment
        Put16(Central, 0); // disk
        Put16(Central, 0); // internal attributes
        // Upper half is the Unix mode; the low byte carries the DOS directory flag for directories
        // only.
        Put32(Central, (Mode << 16) | (IsDir ? kMsDosDirAttr : 0));
        Put32(Central, Offset);
        Central.insert(Central.end(), E.Name.begin(), E.Name.end());
    }
    // The central directory starts right after the last entry's data.
    const std::uint32_t CentralOffset = Narrow32(Out.size());
    const std::uint32_t CentralSize = Narrow32(Central.size());
    Out.insert(Out.end(), Central.begin(), Central.end());
    // End record fields in order: two zero disk numbers, the entry count for this disk and in
    // total, the central size and offset, then a zero comment length.
    Put32(Out, 0x06054b50);
    Put16(Out, 0);
    Put16(Out, 0);
    Put16(Out, static_cast<std::uint32_t>(Entries.size()));
    Put16(Out, static_cast<std::uint32_t>(Entries.size()));
    Put32(Out, CentralSize);
    Put32(Out, CentralOffset);
    Put16(Out, 0);
    // The return value is discarded; the call only makes the whole archive throw if it has grown
    // past what 32-bit offsets can address.
    Narrow32(Out.size());
    return Out;
}

// Entries come in a fixed order: the optional "Data/" folder, the mesh, the UV data, the INI file,
// then the extras. OmitFiles is matched against bare file names such as "uv_data.bin", never
// against prefixed paths.
std::vector<ZipEntry> PackageEntries(const DataSet& Data, const PackageOptions& Options)
{
    const std::string Prefix = Options.Flat ? "" : "Data/";
    std::vector<ZipEntry> Entries;
    // The folder entry exists only in the nested layout; Flat ignores FolderEntry.
    if (!Options.Flat && Options.FolderEntry)
    {
        Entries.push_back(ZipEntry::Directory(Prefix));
    }
    auto Add = [&](const char* Name, ZipEntry E)
    {
        if (!Options.OmitFiles.count(Name))
        {
            Entries.push_back(std::move(E));
        }
    };
    Add(kMeshFileName, ZipEntry::File(Prefix + kMeshFileName, Data.Mesh3d));
    Add(kUvFileName, ZipEntry::File(Prefix + kUvFileName, Data.UvData));
    Add(kIniFileName, ZipEntry::File(Prefix + kIniFileName, Data.IniText));
    // Extras are copied as given, after the data set files, so they can duplicate or shadow those
    // names.
    Entries.insert(Entries.end(), Options.ExtraEntries.begin(), Options.ExtraEntries.end());
    return Entries;
}

std::vector<std::uint8_t> BuildPackage(const DataSet& Data, const PackageOptions& Options)
{
    return BuildZip(PackageEntries(Data, Options));
}

// The whole archive is built before any directory or file is touched, so a build error leaves the
// disk unchanged. An existing file is truncated and overwritten.
void WritePackage(const DataSet& Data, const std::filesystem::path& File, const PackageOptions& Options)
{
    const std::vector<std::uint8_t> Bytes = BuildPackage(Data, Options);
    if (File.has_parent_path())
    {
        std::error_code Ec;
        std::filesystem::create_directories(File.parent_path(), Ec);
        if (Ec)
        {
            throw std::runtime_error("cannot create " + File.parent_path().string() + ": " + Ec.message());
        }
    }
    std::ofstream F(File, std::ios::binary | std::ios::trunc);
    if (!F)
    {
        throw std::runtime_error("cannot open " + File.string() + " for writing");
    }
    F.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    // A failed write leaves the stream in a failed state, so this one check covers both the write
    // and the flush.
    if (!F.flush())
    {
        throw std::runtime_error("cannot write " + File.string());
    }
}

} // namespace talmero::gen
