#pragma once

// Host names of the sites the program names. All lie under the reserved ".example" top-level
// name, so no address can lead to an unrelated real site.
inline constexpr char kMakerHost[] = "www.ostrel.example";    // Label4, Button1, the probe
inline constexpr char kPelvaneHost[] = "www.pelvane.example"; // Label6, Label11
inline constexpr char kZorvikHost[] = "www.zorvik.example";   // Label8
inline constexpr char kTamselHost[] = "www.tamsel.example";   // Label9
inline constexpr char kDunmarlHost[] = "www.dunmarl.example"; // Label10
inline constexpr char kQuenloHost[] = "www.quenlo.example";   // Label12
inline constexpr char kEncyclopediaHost[] = "baike.encyclopedia.example"; // Image1
inline constexpr char kDownloadHost[] = "dl.qvox-listings.example";       // Edit1

// The listing archive's address and the reachability probe's, before the environment settings
// TELMORA_LISTING_URL and TELMORA_PROBE_URL replace them.
inline constexpr char kListingUrl[] = "http://dl.qvox-listings.example/download/showtime.zip";
inline constexpr char kProbeUrl[] = "http://www.ostrel.example/?qq=qvox_InternetCheckConnection";
