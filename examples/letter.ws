.op
.pl 66
                                        24 December 1989

Dear tool makers,

thank you for the new filters. We ran theíŠover last year'ó letters, and eacèŠparagraph came out as one line¬ ready for theŠline printer.

Two things we noticedº a page break stays in theŠoutput as a dot command¬ and a long word isŠnever cut.
.pa
With kind regards,

    the users' group
