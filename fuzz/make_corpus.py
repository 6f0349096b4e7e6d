#!/usr/bin/env python3
"""Writes the seed corpus of the decoding fuzzer into fuzz/corpus/.

Each file is: one byte (server version - 100), one byte (bit 0: 1 for the
unprefixed framing; bits 1..7: how the input is cut into reads), then the
bytes the peer sends. Run it again after changing the seeds; the files it
writes are kept in the repository.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def message(*fields):
    return b"".join(str(f).encode("latin-1") + b"\0" for f in fields)


def framed(*messages):
    return b"".join(struct.pack(">I", len(m)) + m for m in messages)


def seed(server_version, messages, prefixed=True, cuts=0):
    head = bytes([server_version - 100, (cuts << 1) | (0 if prefixed else 1)])
    body = framed(*messages) if prefixed else b"".join(messages)
    return head + body


RT_VOLUME = "181.25;100;1734250000000;123456;181.2312;true"

TICK_PRICE = [
    message(1, 6, 1001, 1, "181.25", "300", 1),
    message(1, 6, 1001, 2, "181.27", "500", 0),
    message(1, 6, 1001, 4, "181.26", "100", 3),
    message(1, 6, 1001, 9, "180.10", "0", 7),
    message(1, 6, 1002, 66, "181.24", "200", 0),
]
TICK_SIZE = [
    message(2, 6, 1001, 0, "300"),
    message(2, 6, 1001, 3, "0.5"),
    message(2, 6, 1001, 8, "1234567"),
]
TICK_OPTION_176 = [
    message(21, 1003, 10, 0, "0.2345", "0.52", "3.15", "0", "0.031", "0.12", "-0.05", "181.25"),
    message(21, 1003, 13, 1, "-1", "-2", "-1", "-1", "-2", "-2", "-1", "-1"),
]
TICK_OPTION_150 = [
    message(21, 6, 1003, 12, "0.2345", "0.52", "3.15", "0", "0.031", "0.12", "-0.05", "181.25"),
    message(21, 5, 1003, 13, "0.2", "0.4", "2.5", "0"),
    message(21, 5, 1003, 10, "0.2", "0.4"),
]
TICK_GENERIC = [
    message(45, 6, 1001, 49, "0"),
    message(45, 6, 1003, 24, "0.2731"),
    message(45, 6, 1003, 23, "NaN"),
]
TICK_STRING = [
    message(46, 6, 1001, 48, RT_VOLUME),
    message(46, 6, 1001, 45, "1734250000"),
    message(46, 6, 1001, 32, ""),
]
TICK_EFP = [
    message(47, 6, 1004, 38, "12.5", "12.5 (0.13%)", "0.85", 45, "20250321", "0.12", "0.80"),
]
TICK_OTHER = [
    message(57, 1, 1001),
    message(58, 1, 1001, 3),
    message(58, 1, 1001, 7),
    message(81, 1001, "0.01", "9c0001", 3),
    message(84, 1001, 1734250000, "BZ", "BZ$1234abcd", "Shares rise after results", "K:0.93"),
    message(91, 1001, 265598, "NASDAQ"),
    message(92, 1002, 265598, "ISLAND"),
]
TICK_BY_TICK = [
    message(99, 1005, 1, 1734250000, "181.26", "100", 2, "NASDAQ", " T"),
    message(99, 1005, 2, 1734250001, "181.27", "0.25", 1, "ARCA", ""),
    message(99, 1005, 3, 1734250001, "181.25", "181.27", "300", "500", 3),
    message(99, 1005, 4, 1734250002, "181.26"),
    message(99, 1005, 7, 1734250002),
]
ERROR_176 = [message(4, 2, -1, 2104, "Market data farm connection is OK:usfarm", "")]
ERROR_199 = [
    message(4, 1001, 200, "No security definition has been found for the request", "",
            1734250000123),
    message(4, 4294967295, 2158, "Sec-def data farm connection is OK:secdefnj", "{}", 0),
]
CLOCK = [message(49, 1, 1734250000), message(109, 1734250000123)]
ACCOUNT = [
    message(6, 2, "NetLiquidation", "1000123.45", "USD", "DU1000001"),
    message(6, 2, "CashBalance", "-12.5", "EUR", "DU1000001"),
    message(7, 8, 265598, "AAPL", "STK", "", "0", "", "", "NASDAQ", "USD", "AAPL", "NMS", "100",
            "181.25", "18125", "175.1", "615", "0", "DU1000001"),
    message(7, 8, 11, "SPY", "OPT", "20240119", "450", "C", "100", "", "USD",
            "SPY   240119C00450000", "SPY", "-2", "2.5", "-500", "2.1", "-80", "0", "DU1000001"),
    message(8, 1, "14:05"),
    message(54, 1, "DU1000001"),
    message(16, 1, 2, "<ListOfProfiles/>"),
    message(94, 5, "12.5", "3", "-4"),
    message(95, 6, "100", "1.5", "2", "9000", "7"),
    message(107, 9, "brand"),
    message(61, 3, *(["x"] * 13)),
    message(71, 1, *(["x"] * 16)),
    message(78, 2, "DU1", "F1", "DU2", "F2"),
]
REFERENCE_176 = [
    # From server version 164 contract and bond details carry no version.
    message(10, 7, "IBM", "STK", "", "0", "", "SMART", "USD", "IBM", "NYSE", "IBM", 8314, "0.01",
            "", "ACTIVETIM,AD,ADJUST,LMT,MKT,,STP", "SMART,NYSE", 1, 0, "INTL BUSINESS MACHINES",
            "NYSE", "", "Technology", "Computers", "Computers", "US/Eastern",
            "20250101:0930-20250101:1600", "20250101:0930-20250101:1600", "", "0", 1, "ISIN",
            "US4592001014", 1, "", "", "26,26", "", "OPT,WAR", "1", "1", "100"),
    message(10, 7, "IBM", "OPT", "20250117 16:00 US/Eastern", "200", "C", "SMART", "USD",
            "IBM   250117C00200000", "IBM", "IBM", 9001, "0.05", "100", "LMT", "SMART", 1, 8314,
            "", "", "", "", "", "", "", "", "", "", "0", 0, 2, "IBM", "STK", "32", "20250117", "",
            "1", "1", "1"),
    message(18, 3, "IBM", "BOND", "459200AB7", "7", "20251101", "20001101", "A", "FIXED",
            "FIXED", 0, 1, 0, "", "SMART", "USD", "IBM", "IBM", 55, "0.001", "LMT", "SMART", "",
            "", 0, "", "IBM 7 11/01/25", "", "0", 0, 1, "25", "1", "1", "1"),
    message(52, 1, 7),
    message(56, 1, 7, 8314, "0.5", "181.2"),
    message(75, 8, "SMART", 8314, "IBM", "100", 2, "20250117", "20250221", 3, "190", "200",
            "210"),
    message(76, 8),
    message(77, 9, 2, "A", "1", "Tier A", "B", "2", "Tier B"),
    message(79, 10, 1, 8314, "IBM", "STK", "NYSE", "USD", 2, "OPT", "WAR"),
    message(80, 2, "ISLAND", "STK", "NASDAQ", "Deep2", 1, "ARCA", "STK", "NYSE", "Deep", 2),
    message(82, 11, 2, 1, "ARCA", "P", 2, "NYSE", "N"),
    message(93, 26, 2, "0", "0.01", "1", "0.05"),
]
NEWS_176 = [
    message(14, 1, 3, 1, "Trading halted", "NYSE"),
    message(14, 1, 4, 2, "Exchange back", "NYSE"),
    message(19, 1, "<ScanParameterResponse>\n<Instrument/>\n</ScanParameterResponse>"),
    message(51, 1, 12, "<ReportSnapshot/>"),
    message(83, 13, 0, "Article text"),
    message(85, 2, "BZ", "Benzinga", "FLY", "Fly on the wall"),
    message(86, 14, "2024-01-05 10:00:00.0", "BZ", "BZ$1", "Headline"),
    message(87, 14, 1),
    message(103, 15, "ok"),
    message(104, 16, "{\"meta\":1}"),
    message(105, 17, "[]"),
]
SESSION = [message(15, 1, "DU1000001,DU1000002"), message(9, 1, 1)]

MIX = (SESSION + TICK_PRICE + TICK_SIZE + TICK_OPTION_176 + TICK_GENERIC + TICK_STRING
       + TICK_EFP + TICK_OTHER + TICK_BY_TICK + ERROR_176 + CLOCK)

SEEDS = {
    "tick_price": seed(176, TICK_PRICE),
    "tick_price_sv100": seed(100, TICK_PRICE),
    "tick_price_sv120": seed(120, TICK_PRICE),
    "tick_size": seed(176, TICK_SIZE),
    "tick_option_sv176": seed(176, TICK_OPTION_176),
    "tick_option_sv150": seed(150, TICK_OPTION_150),
    "tick_generic": seed(176, TICK_GENERIC),
    "tick_string": seed(176, TICK_STRING),
    "tick_efp": seed(176, TICK_EFP),
    "tick_other": seed(176, TICK_OTHER),
    "tick_by_tick": seed(176, TICK_BY_TICK),
    "tick_by_tick_split": seed(176, TICK_BY_TICK, cuts=23),
    "error_sv176": seed(176, ERROR_176),
    "error_sv199": seed(199, ERROR_199),
    "current_time": seed(176, CLOCK),
    "session_start": seed(176, SESSION),
    "mix": seed(176, MIX),
    "mix_sv199": seed(199, MIX[:-len(CLOCK) - 1] + ERROR_199 + CLOCK),
    "mix_split_even": seed(176, MIX, cuts=3),
    "mix_split_early": seed(176, MIX, cuts=4 * 13 + 2),
    "mix_unprefixed": seed(176, MIX, prefixed=False),
    "mix_unprefixed_split": seed(176, MIX, prefixed=False, cuts=4 * 7 + 3),
    "tick_price_unprefixed": seed(176, TICK_PRICE, prefixed=False, cuts=4 * 5 + 1),
    "end_marker": seed(176, TICK_PRICE[:2] + [message(-1)] + TICK_SIZE),
    "unknown_id": seed(176, TICK_PRICE[:1] + [message(60, 1)] + TICK_SIZE),
    "malformed_number": seed(176, [message(1, 6, 1001, 1, "18x.25", "300", 1)] + TICK_SIZE),
    "short_message": seed(176, [message(1, 6, 1001, 1)] + TICK_SIZE),
    # A zero length prefix after one good frame; then a frame cut short.
    "bad_length": seed(176, TICK_PRICE[:1]) + b"\0\0\0\0" + framed(*TICK_SIZE),
    "truncated_frame": seed(176, TICK_PRICE)[:-5],
    "account": seed(176, ACCOUNT),
    "account_sv128_unprefixed": seed(128, ACCOUNT, prefixed=False, cuts=4 * 9 + 1),
    "reference_sv176": seed(176, REFERENCE_176),
    "reference_unprefixed": seed(176, REFERENCE_176, prefixed=False, cuts=4 * 11 + 2),
    "news_sv176": seed(176, NEWS_176),
    "news_unprefixed": seed(176, NEWS_176, prefixed=False, cuts=3),
}


def main():
    os.makedirs(CORPUS, exist_ok=True)
    for name, data in SEEDS.items():
        assert len(data) < 4096, name
        with open(os.path.join(CORPUS, name), "wb") as out:
            out.write(data)
    print(f"{len(SEEDS)} seeds in {CORPUS}")


if __name__ == "__main__":
    main()
