#pragma once
// Values of a data set's info_data.ini that the loader accepts or leaves out without a word, told to the
// user of the command line: a screen left out (a missing entry, a value that is not a number), a size that
// is not positive or does not fit a 32-bit integer, a field of view no projection can be built from. The
// loader's results stay as they are; stored data sets rely on them.
#include "CoreMinimal.h"
#include "Data_LoadData.h"

#include <string>
#include <vector>

namespace talmero::cli
{

struct FDataSetReview
{
    // One line per screen (or output) and key, naming the value and what is done with it.
    std::vector<std::string> Warnings;
    // When the loader made no screen: which keys left them out; else empty.
    std::string NoScreenReason;
};

// Compares the data set's info_data.ini in DataSetDir with Loaded, what CreateAllConfig made of it for the
// UV set InUVID. A load that stopped before reading the values (missing files, an unaccepted version: the
// loader's dialog says why) gives an empty review.
FDataSetReview ReviewDataSetValues(const FString& DataSetDir, const FConfigPair& Loaded, int32 InUVID);

// Reviews the installed data set DataSetName (found through the plugin) and writes each warning to standard
// error as "<Prefix>: warning: <text>". Returns the no-screen reason with ": " in front, or empty.
std::string WarnAboutDataSetValues(const char* Prefix, const FString& DataSetName, const FConfigPair& Loaded,
                                   int32 InUVID);

// The same for the data set an instance of the system manager has loaded.
std::string WarnAboutInstanceDataSet(const char* Prefix, const FString& InstanceID);

} // namespace talmero::cli
