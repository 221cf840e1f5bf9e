export { Button, type ButtonProps } from './Button';
export { Switch, type SwitchProps } from './Switch';
export { formControlClassName } from './formControl';
export { KeyNeededNotice } from './KeyNeededNotice';
