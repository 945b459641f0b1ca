// What the check must find (each marked "found") and leave alone (the rest).
void Cases(devlink::Port& port, devlink::Link& link, char letter, const QByteArray& text) {
    port.WriteText("Q");                                     // found
    link_.WriteByte(13);                                     // found
    link.SendControl('I');                                   // found
    client_->SendSet('R',
                     42);                                    // found
    port.WriteText(QByteArray(1, 'p') + QByteArray::number(3));  // found
    devlink::SendQuery(port, devlink::Query::A);
    devlink::SendSet(port, devlink::SetTarget::Pwm1, 16);
    port.WriteText(text);
    port.WriteByte(letter);
    port.WriteText(devlink::ProgramWordFrame(7));
    // port.WriteText("in a comment");
    /* link.SendControl('J'); */
}
