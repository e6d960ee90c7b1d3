// The four files: functions of the list they write and the options they are given.
//
// The scan result writers throw xml::XmlError when the file cannot be written (also for
// an empty path) and std::bad_alloc; their callers decide what that means. The
// configuration writers never throw: an empty list, a failed load or a failed save give
// false.
#pragma once

#include <string>

#include "decode/slave_lists.h"
#include "xml/config_variable.h"
#include "xml/save_conf.h"
#include "xml/xml_writer.h"

namespace korvex::xml {

// The wired scan result file; the caller holds the list's lock.
void Write_Wired_Scan_Result(const TWiredSlaveList &list, const std::string &path);
// The same, taking the list's lock for the whole run.
void Save_XML_File_DLL(TWiredSlaveList &list, const std::string &path);

// The wireless scan result file; the caller holds the list's lock.
void Write_Wireless_Scan_Result(const TWirelessSlaveList &list, const std::string &path);
// On the host's demand: the text is made under the list's lock, so that the file shows
// the list as it stood then, and written after the lock is released, so that the receive
// thread is not held up by the disk. Meanwhile the text is held in memory, no more than
// the file's size.
void Save_Wireless_XML_File_DLL(TWirelessSlaveList &list, const std::string &path);

// The gateway configuration files, taking the list's lock for the whole run.
bool Save_XML_Conf_Wired(TWiredSlaveList &list, const TSaveConfXML &DataIn, bool Check_BCD);
bool Save_XML_Conf_Wireless(TWirelessSlaveList &list, const TSaveConfXML &DataIn, bool Check_BCD);

// What each file holds, written through out (the writers above write it straight into
// the file; the tests also make it as a tree, to compare). The caller holds the list's lock.
void Write_Wired_Scan_Content(IXmlOut &out, const TWiredSlaveList &list);
void Write_Wireless_Scan_Content(IXmlOut &out, const TWirelessSlaveList &list);
// The nodes of the configuration files, inside their root (open in out).
void Write_Conf_Wired_Nodes(IXmlOut &out, const TWiredSlaveList &list, const TSaveConfXML &conf, bool Check_BCD,
                            TRegisterCounter &counter);
void Write_Conf_Wireless_Nodes(IXmlOut &out, const TWirelessSlaveList &list, bool Check_BCD,
                               TRegisterCounter &counter);

}  // namespace korvex::xml
