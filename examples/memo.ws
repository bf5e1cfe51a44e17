.op
.he Kestra memo
MEMO to the tool makers

     The new release of the text filters is ready†forçätesting.  Please run each of them on your ownçädocuments and send††us what you find.

     Dot commands such as the page break†belowçästay in the output; a later filter can drop†them.
.pa
Thanks,çä·Ó‰ see you soon
