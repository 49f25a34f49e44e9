export { Button, type ButtonProps, type ButtonVariant } from './Button';
export { CheckMark } from './CheckMark';
export { Field } from './Field';
export { Input, type InputProps } from './Input';
export { Modal, type ModalProps } from './Modal';
export { QR_UNAVAILABLE_TEXT, QrCode, type QrCodeProps } from './QrCode';
export { Switch, type SwitchProps } from './Switch';
