[playlist]
NumberOfEntries=3
File2=b.mp3
File1=file://localhost/m/a.opus
Title1=x
[other]
File3=c.mp3
