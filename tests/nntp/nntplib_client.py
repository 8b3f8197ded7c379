# Drives the server with Python's nntplib over every command the server
# takes, in one group that holds a thread of two messages; posts an answer
# and reads it back. Exit 0 when every answer was as expected.
import datetime
import io
import sys
import warnings

warnings.simplefilter("ignore", DeprecationWarning)
import nntplib  # noqa: E402

port, group, user, password, one = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
two, three = one + 1, one + 2


def expect(condition, what):
    if not condition:
        print("FAILED: " + what, file=sys.stderr)
        sys.exit(1)


s = nntplib.NNTP("127.0.0.1", port, readermode=True)
expect(s.getwelcome().startswith("200"), "welcome " + s.getwelcome())
caps = s.getcapabilities()
expect("READER" in caps and "OVER" in caps and "AUTHINFO" in caps, "capabilities %r" % caps)
expect(s.date()[1].year >= 2000, "date")

resp, groups = s.list()
names = [g.group for g in groups]
expect(group in names, "LIST ACTIVE %r" % names)
resp, groups = s.list(group[:3] + "*")
expect(all(g.group.startswith(group[:3]) for g in groups), "LIST ACTIVE wildmat")
expect(group in s.descriptions("*")[1], "LIST NEWSGROUPS")
resp, fmt = s._longcmdstring("LIST OVERVIEW.FMT")
expect(fmt[:5] == ["Subject:", "From:", "Date:", "Message-ID:", "References:"], "OVERVIEW.FMT %r" % fmt)
resp, new = s.newgroups(datetime.datetime(2000, 1, 1))
expect(resp.startswith("231"), "NEWGROUPS")

resp, count, first, last, name = s.group(group)
expect(count == 2 and first == one and last == two, "GROUP %s" % resp)
resp, numbers = s._longcmdstring("LISTGROUP " + group)
expect(numbers == [str(one), str(two)], "LISTGROUP %r" % numbers)

resp, overviews = s.over((one, two))
expect([n for n, _ in overviews] == [one, two], "OVER numbers")
first_id = overviews[0][1]["message-id"]
expect(overviews[0][1]["subject"] == "Thread start", "OVER subject %r" % overviews[0][1])
expect(overviews[1][1]["references"] == first_id, "the answer refers to the first %r" % overviews[1][1])
resp, xover = s.xover(one, two)
expect(len(xover) == 2, "XOVER")

resp, info = s.article(one)
text = b"\n".join(info.lines)
expect(info.number == one and info.message_id == first_id, "ARTICLE 1 %r" % resp)
expect(b"Subject: Thread start" in text and b"\n\nFirst text line" in text, "ARTICLE text")
expect(b" * Origin:" in text, "origin line in the body")
resp, info = s.head(two)
expect(b"References: " + first_id.encode() in b"\n".join(info.lines), "HEAD 2 references")
resp, info = s.body(first_id)
expect(info.lines[0] == b"First text line" and info.number == 0, "BODY by message-id %r" % info.lines[:2])
resp, number, mid = s.stat(two)
expect(number == two, "STAT")
resp, number, mid = s.stat(first_id)
expect(mid == first_id, "STAT by message-id")
try:
    s.article(99)
    expect(False, "ARTICLE 99 answered")
except nntplib.NNTPTemporaryError as e:
    expect(str(e).startswith("423"), "ARTICLE 99 " + str(e))
try:
    s.article("<nothing@here>")
    expect(False, "unknown message-id answered")
except nntplib.NNTPTemporaryError as e:
    expect(str(e).startswith("430"), "unknown message-id " + str(e))

resp, ids = s.newnews(group, datetime.datetime(1990, 1, 1))
expect(first_id in ids and len(ids) == 2, "NEWNEWS %r" % ids)
resp, ids = s.newnews(group, datetime.datetime(2090, 1, 1))
expect(ids == [], "NEWNEWS of the future")

try:
    s.post(io.BytesIO(b"Newsgroups: " + group.encode() + b"\r\nSubject: x\r\n\r\nx\r\n"))
    expect(False, "a post without login was taken")
except nntplib.NNTPTemporaryError as e:
    expect(str(e).startswith("480"), "post without login " + str(e))
s.login(user, password, usenetrc=False)
article = (
    "From: Ann Reader <ann@example.org>\r\n"
    "Newsgroups: " + group + "\r\n"
    "Subject: Re: Thread start\r\n"
    "References: " + first_id + "\r\n"
    "Content-Type: text/plain; charset=UTF-8\r\n"
    "\r\n"
    "Gr\u00fc\u00dfe from nntplib.\r\n"
    ".a line with a dot\r\n"
).encode("utf-8")
resp = s.post(io.BytesIO(article))
expect(resp.startswith("240"), "POST " + resp)
resp, count, first, last, name = s.group(group)
expect(count == 3 and last == three, "the post is the next number: " + resp)
resp, info = s.article(three)
text = b"\n".join(info.lines)
expect(b"References: " + first_id.encode() in text, "the post answers the first")
expect("Gr\u00fc\u00dfe from nntplib.".encode("utf-8") in text and b"\n.a line with a dot" in text, "post text")
expect(s.quit().startswith("205"), "QUIT")
print("ok")
