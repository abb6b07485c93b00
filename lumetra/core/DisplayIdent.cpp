/*
 * Reads a sysfs-style directory of USB entries into nodes that name their parent, then walks those
 * nodes to map a printer to its printer-class interface, to step up to parent and hub ids, and to
 * read per-port monitor keys. Each lookup calls Nodes() again, so every answer reflects the
 * directory at that moment. USB keys come from the last four characters of a device's instance id.
 * Display keys come from the EDID serial printed as hex. Both pass through LeadingDecimal, and
 * FindProjectorDisplays keeps only outputs whose EDID key equals the key it is given.
 */
#include "lumetra/core/DisplayIdent.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;

namespace {

// Only the first line is read. A missing file leaves the value empty, and trailing CR, LF and
// spaces are trimmed.
std::string ReadAttribute(const fs::path& file) {
    std::ifstream in(file);
    std::string value;
    std::getline(in, value);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' '))
        value.pop_back();
    return value;
}

// Empty or unparsable text gives -1. Otherwise stoi parses base 16 and stops at the first non-hex
// character, so "07" gives 7 and "zz" throws and gives -1.
int ParseHex(const std::string& text) {
    try {
        return text.empty() ? -1 : std::stoi(text, nullptr, 16);
    } catch (...) {
        return -1;
    }
}

// usb://Maker/Model?serial=ABC&interface=1 -> "ABC"
std::string SerialOfDeviceUri(const std::string& uri) {
    if (uri.rfind("usb://", 0) != 0)
        return {};
    const auto query = uri.find('?');
    if (query == std::string::npos)
        return {};
    // The match must start the query or follow '&', so a parameter such as "xserial=" is not
    // taken; "serial=" with no value gives an empty serial, which callers treat as none.
    static const std::regex serialParam(R"((?:^|&)serial=([^&]*))");
    std::smatch m;
    const std::string params = uri.substr(query + 1);
    return std::regex_search(params, m, serialParam) ? m[1].str() : std::string();
}

// A value of kDeviceIdCapacity characters or more is refused, and out is left unchanged.
bool StoreId(const std::string& value, std::string& out) {
    if (value.size() >= kDeviceIdCapacity)
        return false;
    out = value;
    return true;
}

}  // namespace

CSysfsUsbTree::CSysfsUsbTree(fs::path root) : m_root(std::move(root)) {}

std::vector<UsbNode> CSysfsUsbTree::Nodes() const {
    // Names: "usbB" root hub, "B-P.P..." device below port P, "<device>:C.I" interface.
    static const std::regex rootName(R"(usb\d+)");
    static const std::regex deviceName(R"((\d+)-([\d.]+))");
    static const std::regex interfaceName(R"(((?:\d+-[\d.]+)|(?:\d+-0)):\d+\.\d+)");
    std::vector<UsbNode> nodes;
    std::error_code ec;
    std::vector<std::string> names;
    // With the error code, a missing root ends the loop at once and yields no nodes.
    for (const auto& entry : fs::directory_iterator(m_root, ec))
        names.push_back(entry.path().filename().string());
    // Sorting fixes the order of the nodes, so first-match lookups do not depend on directory
    // order.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        UsbNode node;
        node.id = name;
        std::smatch m;
        if (std::regex_match(name, rootName)) {
            // a root hub has no parent
        } else if (std::regex_match(name, m, interfaceName)) {
            node.parentId = m[1].str();
            // An interface on the root hub, e.g. "1-0:1.0", gets parent "1-0", which is rewritten
            // to "usb1".
            if (node.parentId.size() > 2 && node.parentId.compare(node.parentId.size() - 2, 2, "-0") == 0)
                node.parentId = "usb" + node.parentId.substr(0, node.parentId.size() - 2);
            // A missing class reads as -1 and is clamped to 0.
            node.interfaceClass = std::max(0, ParseHex(ReadAttribute(m_root / name / "bInterfaceClass")));
        } else if (std::regex_match(name, m, deviceName)) {
            const std::string ports = m[2].str();
            const auto dot = ports.rfind('.');
            // For "1-2.3", ports is "2.3", so the parent is "1-2" and the port is 3. For "1-2",
            // the parent is "usb1" and the port is 2.
            node.parentId = dot == std::string::npos ? "usb" + m[1].str() : m[1].str() + "-" + ports.substr(0, dot);
            node.port = LeadingDecimal(dot == std::string::npos ? ports : ports.substr(dot + 1));
            node.serial = ReadAttribute(m_root / name / "serial");
        } else {
            continue;
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

bool GetPrinterDeviceInstanceId(const std::string& printerName, std::string& id, const PrinterPortLookup& ports,
                                const IUsbTree& usb) {
    const auto uri = ports ? ports(printerName) : std::nullopt;
    if (!uri)
        return false;
    const std::string serial = SerialOfDeviceUri(*uri);
    if (serial.empty())
        return false;
    const auto nodes = usb.Nodes();
    for (const auto& device : nodes) {
        // The first device whose serial matches and that has a class-7 interface decides the
        // result. An id too long to store returns false without trying the other nodes.
        if (device.IsInterface() || device.serial != serial)
            continue;
        for (const auto& child : nodes)
            if (child.parentId == device.id && child.interfaceClass == 7)
                return StoreId(child.id, id);
    }
    return false;
}

bool GetPrinterParentDeviceId(const IUsbTree& usb, const std::string& printerId, std::string& parentId) {
    bool found = false;
    // All nodes are scanned with no early return, so if the id repeats, the last stored parent
    // wins.
    for (const auto& node : usb.Nodes())
        if (node.id == printerId && !node.parentId.empty() && StoreId(node.parentId, parentId))
            found = true;
    return found;
}

bool GetUsbParentDeviceId(const IUsbTree& usb, const std::string& deviceId, std::string& hubId) {
    // The lookup stops at the first device with this id, even when its parent is empty.
    for (const auto& node : usb.Nodes())
        if (!node.IsInterface() && node.id == deviceId)
            return !node.parentId.empty() && StoreId(node.parentId, hubId);
    return false;
}

bool GetProjectorMonitorKeys(const IUsbTree& usb, const std::string& hubId, const std::string& skipId,
                             std::array<int, 4>& keys) {
    bool any = false;
    for (const auto& node : usb.Nodes()) {
        // Only ports 1 to 4 have a slot, and slots for unseen ports keep the caller's values.
        if (node.IsInterface() || node.port < 1 || node.port > 4)
            continue;
        // The skipped node is marked -1 whatever its parent, because it is tested before the hub.
        if (node.id == skipId) {
            keys[node.port - 1] = -1;
            any = true;
        } else if (node.parentId == hubId) {
            keys[node.port - 1] = UsbMonitorKey(node);
            any = true;
        }
    }
    return any;
}

// Digits are read until the first non-digit, so "12ab" gives 12 and text that starts with a letter
// gives 0.
int LeadingDecimal(std::string_view text) {
    int value = 0;
    // Nine digits always fit an int; a longer run is not a key either side produces.
    for (size_t i = 0; i < text.size() && i < 9 && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

std::string UsbInstanceId(const UsbNode& node) {
    return node.serial.empty() ? node.id : node.id + "\\" + node.serial;
}

int UsbMonitorKey(const UsbNode& node) {
    // The rule reads the whole instance id: a serial of four characters or fewer still ends
    // an id that is longer, and names its projector.
    const std::string instance = UsbInstanceId(node);
    if (instance.size() <= 4)
        return 0;
    return LeadingDecimal(std::string_view(instance).substr(instance.size() - 4));
}

int GetMonitorEdidKey(const std::vector<uint8_t>& edid) {
    // The serial occupies bytes 12 to 15; a shorter blob has none to read.
    if (edid.size() < 16)
        return 0;
    const uint32_t serial = uint32_t(edid[12]) | uint32_t(edid[13]) << 8 | uint32_t(edid[14]) << 16 |
                            uint32_t(edid[15]) << 24;
    char text[16];
    // The serial prints as six to eight uppercase hex digits. 0x123456 gives "123456" and key
    // 123456, while 0xAB12 gives "00AB12" and key 0.
    std::snprintf(text, sizeof text, "%06X", serial);
    return LeadingDecimal(text);
}

int GetMonitorKeyOfDisplay(IDisplaySystem& displays, const std::string& outputName) {
    for (const auto& output : displays.Outputs())
        if (output.name == outputName)
            return GetMonitorEdidKey(output.edid);
    return 0;
}

std::vector<DisplayCandidate> FindProjectorDisplays(const std::vector<DisplayOutputInfo>& outputs, int monitorKey,
                                                    const tagPJ_INFO& mode) {
    std::vector<DisplayCandidate> found;
    // A key of 0 or less finds nothing, so outputs whose EDID yields 0 never match.
    if (monitorKey <= 0)
        return found;
    for (const auto& output : outputs) {
        if (!output.attached || output.primary || output.mirrored || GetMonitorEdidKey(output.edid) != monitorKey)
            continue;
        // Each output contributes at most one candidate, paired with its first mode that matches
        // width, height and bit depth.
        for (const auto& m : output.modes) {
            if (m.width == mode.width && m.height == mode.height && m.bitsPerPixel == mode.bitsPerPixel) {
                found.push_back({output, m});
                break;
            }
        }
    }
    return found;
}
