/*
 * Walks the bytes of an extended dialog template and copies its header and items into plain
 * structs. LoadDialogTemplate finds the resource in a module and hands its bytes to
 * ParseDialogTemplate, which drives one CTemplateReader strictly in the order the fields are laid
 * out, since each read starts where the last one ended. Running past the end does not stop the
 * parse: reads then give zeros and bValid comes out false, so a caller must check bValid before it
 * relies on the rest.
 */
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Reads an extended dialog template (DLGTEMPLATEEX) as the resource compiler
// wrote it, so tests can check styles, ids, places and the font exactly.
struct SDialogItem {
    DWORD dwStyle = 0;
    DWORD dwExStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    int nId = 0;
    std::string strClass;  // the predefined classes by name ("Button", "Static")
    std::string strText;   // "#128" for an ordinal (a resource id)
};

// The font fields, wPointSize to strFace, keep their defaults when the style lacks DS_SETFONT.
struct SDialogTemplate {
    bool bValid = false;
    DWORD dwStyle = 0;
    DWORD dwExStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::string strCaption;
    WORD wPointSize = 0;
    WORD wWeight = 0;
    BYTE bItalic = 0;
    BYTE bCharSet = 0;
    std::string strFace;
    std::vector<SDialogItem> vecItems;
};

class CTemplateReader {
public:
    CTemplateReader(const BYTE* pData, size_t nSize) : m_pData(pData), m_nSize(nSize) {}

    // Past the end the value stays zero while the position still moves on, and the overrun flag,
    // once set, is not cleared again. The memcpy lets a value start at any offset, aligned or not.
    template <typename T>
    T Read() {
        T value{};
        if (m_nPos + sizeof(T) <= m_nSize) {
            memcpy(&value, m_pData + m_nPos, sizeof(T));
        } else {
            m_bOverrun = true;
        }
        m_nPos += sizeof(T);
        return value;
    }
    // A NUL-terminated UTF-16 text; only ASCII is expected here.
    std::string ReadText() {
        std::string strText;
        for (WORD ch = Read<WORD>(); ch != 0 && !m_bOverrun; ch = Read<WORD>()) {
            strText += ch < 0x80 ? static_cast<char>(ch) : '?';
        }
        return strText;
    }
    // A text, an ordinal ("#n"), or nothing.
    std::string ReadTextOrOrdinal() {
        const size_t nStart = m_nPos;
        const WORD wFirst = Read<WORD>();
        if (wFirst == 0) {
            return std::string();
        }
        if (wFirst == 0xFFFF) {
            return "#" + std::to_string(Read<WORD>());
        }
        // Neither marker was found, so the word just consumed is the first character of a text; go
        // back and read it as such.
        m_nPos = nStart;
        return ReadText();
    }
    // Rounds up to a multiple of nAlign, counted from the start of the template: 26 becomes 29 / 4
    // * 4 = 28, and 28 stays 28.
    void AlignTo(size_t nAlign) { m_nPos = (m_nPos + nAlign - 1) / nAlign * nAlign; }
    void Skip(size_t nBytes) { m_nPos += nBytes; }
    // Skip and AlignTo move without setting the flag, so the position is compared as well.
    bool Overrun() const { return m_bOverrun || m_nPos > m_nSize; }

private:
    const BYTE* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
    bool m_bOverrun = false;
};

// Maps the ordinals #128 to #133 by their offset from 0x80: "#130" gives index 2, "Static". Other
// ordinals and class names come back unchanged.
inline std::string PredefinedClass(const std::string& strClass) {
    static const char* const kNames[] = {"Button",  "Edit",      "Static",
                                         "ListBox", "ScrollBar", "ComboBox"};
    if (strClass.size() > 1 && strClass[0] == '#') {
        const int nOrdinal = std::stoi(strClass.substr(1));
        if (nOrdinal >= 0x80 && nOrdinal <= 0x85) {
            return kNames[nOrdinal - 0x80];
        }
    }
    return strClass;
}

inline SDialogTemplate ParseDialogTemplate(const void* pData, size_t nSize) {
    SDialogTemplate dlg;
    CTemplateReader reader(static_cast<const BYTE*>(pData), nSize);
    if (reader.Read<WORD>() != 1 || reader.Read<WORD>() != 0xFFFF) {
        return dlg;  // not an extended template
    }
    reader.Read<DWORD>();  // help id
    dlg.dwExStyle = reader.Read<DWORD>();
    dlg.dwStyle = reader.Read<DWORD>();
    const WORD wItems = reader.Read<WORD>();
    dlg.x = reader.Read<short>();
    dlg.y = reader.Read<short>();
    dlg.cx = reader.Read<short>();
    dlg.cy = reader.Read<short>();
    reader.ReadTextOrOrdinal();  // menu
    reader.ReadTextOrOrdinal();  // window class
    dlg.strCaption = reader.ReadText();
    if ((dlg.dwStyle & DS_SETFONT) != 0) {
        dlg.wPointSize = reader.Read<WORD>();
        dlg.wWeight = reader.Read<WORD>();
        dlg.bItalic = reader.Read<BYTE>();
        dlg.bCharSet = reader.Read<BYTE>();
        dlg.strFace = reader.ReadText();
    }
    for (WORD i = 0; i < wItems; ++i) {
        // Items start on DWORD boundaries, while the texts before them may end on any WORD.
        reader.AlignTo(4);
        SDialogItem item;
        reader.Read<DWORD>();  // help id
        item.dwExStyle = reader.Read<DWORD>();
        item.dwStyle = reader.Read<DWORD>();
        item.x = reader.Read<short>();
        item.y = reader.Read<short>();
        item.cx = reader.Read<short>();
        item.cy = reader.Read<short>();
        item.nId = static_cast<int>(reader.Read<DWORD>());
        item.strClass = PredefinedClass(reader.ReadTextOrOrdinal());
        item.strText = reader.ReadTextOrOrdinal();
        // Reading the count moves past it first; then that many bytes are skipped.
        reader.Skip(reader.Read<WORD>());  // creation data
        dlg.vecItems.push_back(item);
    }
    dlg.bValid = !reader.Overrun();
    return dlg;
}

// The template of a dialog resource of a module.
inline SDialogTemplate LoadDialogTemplate(HMODULE hModule, UINT nId) {
    HRSRC hResource = ::FindResourceA(hModule, MAKEINTRESOURCEA(nId), RT_DIALOG);
    if (hResource == nullptr) {
        return SDialogTemplate();
    }
    return ParseDialogTemplate(::LockResource(::LoadResource(hModule, hResource)),
                               ::SizeofResource(hModule, hResource));
}
